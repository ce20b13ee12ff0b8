// A poster's PNG band by band (poster_png.h), with zlib: each band a raw deflate stream of its
// own, ended by a full flush (an empty stored block, which leaves it on a byte boundary) as
// parallel gzip ends its blocks, so that the bands joined are one stream; the checksums joined
// with adler32_combine, each band's chunk's CRC-32 (crc32) computed where it was deflated. The
// zlib header and the Adler-32 at the stream's end are chunks of their own.
#include <zlib.h>

#include "../../palette.h"
#include "../../poster_png.h"
#include "../../signals.h"

namespace {

void putBig32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (24 - 8 * i));
}

uint32_t crcOf(const char *type, const uint8_t *data, size_t size) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    return uint32_t(size ? crc32_z(crc, data, size) : crc); // crc32 of no buffer starts anew
}

// One chunk: length, type, data, and its CRC-32 (of type and data) as computed before.
bool writeChunk(int fd, const char *type, const uint8_t *data, size_t size, uint32_t crc,
                std::string &why) {
    uint8_t head[8], tail[4];
    putBig32(head, uint32_t(size));
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(type[i]);
    putBig32(tail, crc);
    return writePngBytes(fd, head, sizeof head, why) &&
           (size == 0 || writePngBytes(fd, data, size, why)) &&
           writePngBytes(fd, tail, sizeof tail, why);
}

bool writeChunk(int fd, const char *type, const uint8_t *data, size_t size, std::string &why) {
    return writeChunk(fd, type, data, size, crcOf(type, data, size), why);
}

} // namespace

void deflatePngBand(const uint8_t *rows, size_t size, bool last, PngBand &band) {
    band.size = size;
    band.adler = uint32_t(adler32_z(1L, rows, size));
    band.deflated.clear();
    z_stream z{};
    // As the screenshots: run-length matching suits wide areas of one colour, at speed.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        return; // none: writePngBand says so
    // Out through a small buffer: a band's deflate is mostly far smaller than its rows.
    uint8_t out[1 << 16];
    z.next_in = const_cast<Bytef *>(rows);
    z.avail_in = uInt(size); // a band is a few MiB at most
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    int status;
    do { // again while the buffer came back full: the flush may not be complete
        z.next_out = out;
        z.avail_out = sizeof out;
        status = deflate(&z, flush);
        band.deflated.insert(band.deflated.end(), out, out + (sizeof out - z.avail_out));
    } while (last ? status == Z_OK : z.avail_out == 0);
    deflateEnd(&z);
    band.crc = crcOf("IDAT", band.deflated.data(), band.deflated.size());
}

bool writePngStart(int fd, int width, int height, int colours, std::string &why) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const uint8_t zlibHeader[2] = {0x78, 0x01}; // deflate, 32 KiB window, fastest
    const bool indexed = colours <= 256;
    uint8_t header[13] = {};
    putBig32(header, uint32_t(width));
    putBig32(header + 4, uint32_t(height));
    header[8] = indexed ? 8 : 16; // bit depth
    header[9] = indexed ? 3 : 0;  // palette, or greyscale
    if (!writePngBytes(fd, signature, sizeof signature, why) ||
        !writeChunk(fd, "IHDR", header, sizeof header, why))
        return false;
    std::vector<uint8_t> palette;
    for (int k = 0; indexed && k < colours; ++k) {
        const Rgb c = displayColour(k, colours);
        palette.insert(palette.end(), {c.r, c.g, c.b});
    }
    return (!indexed || writeChunk(fd, "PLTE", palette.data(), palette.size(), why)) &&
           writeChunk(fd, "IDAT", zlibHeader, sizeof zlibHeader, why);
}

bool writePngBand(int fd, const PngBand &band, bool last, uint32_t &adler, std::string &why) {
    checkCaughtSignal(); // a kit call, where a signal ends the program: the file never named
    if (band.deflated.empty()) { // a flush always ends with a block: deflate had no memory
        why = "out of memory";
        return false;
    }
    adler = uint32_t(adler32_combine(adler, band.adler, z_off_t(band.size)));
    if (!writeChunk(fd, "IDAT", band.deflated.data(), band.deflated.size(), band.crc, why))
        return false;
    if (!last) return true;
    uint8_t check[4];
    putBig32(check, adler);
    return writeChunk(fd, "IDAT", check, sizeof check, why) &&
           writeChunk(fd, "IEND", nullptr, 0, why);
}
