// A poster's PNG band by band (poster_png.h) in the page, which has no zlib: each band's rows in
// stored deflate blocks (the last band's last block final), so that the bands joined are one
// zlib stream; the Adler-32 of the bands joined as zlib's adler32_combine joins them, and each
// band's chunk's CRC-32 computed where it was deflated.
#include <algorithm>

#include "../../poster_png.h"
#include "png_chunks.h"

namespace {

constexpr uint32_t adlerBase = 65521; // the largest prime below 2^16

// The Adler-32 of two runs of bytes joined, from each one's and the second one's length.
uint32_t adlerJoined(uint32_t first, uint32_t second, size_t secondSize) {
    const uint64_t rem = secondSize % adlerBase;
    const uint64_t a = ((first & 0xFFFF) + (second & 0xFFFF) + adlerBase - 1) % adlerBase;
    const uint64_t b =
        (rem * (first & 0xFFFF) + (first >> 16) + (second >> 16) + adlerBase - rem) % adlerBase;
    return uint32_t(b << 16 | a);
}

} // namespace

void deflatePngBand(const uint8_t *rows, size_t size, bool last, PngBand &band) {
    band.size = size;
    band.adler = adler32Of(rows, size);
    band.deflated.clear();
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, size - at);
        band.deflated.push_back(last && at + n == size ? 1 : 0); // BFINAL, BTYPE 00: stored
        band.deflated.insert(band.deflated.end(),
                             {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        band.deflated.insert(band.deflated.end(), rows + at, rows + at + n);
        at += n;
    } while (at < size);
    band.crc = crc32Of(band.deflated.data(), band.deflated.size(),
                       crc32Of(reinterpret_cast<const uint8_t *>("IDAT"), 4));
}

bool writePngStart(int fd, int width, int height, int colours, std::string &why) {
    std::vector<uint8_t> head = pngHead(width, height, colours);
    chunk(head, "IDAT", {0x78, 0x01}); // the zlib header: deflate, 32 KiB window
    return writePngBytes(fd, head.data(), head.size(), why);
}

bool writePngBand(int fd, const PngBand &band, bool last, uint32_t &adler, std::string &why) {
    adler = adlerJoined(adler, band.adler, band.size);
    std::vector<uint8_t> head, tail, check;
    putBig32(head, uint32_t(band.deflated.size()));
    head.insert(head.end(), {'I', 'D', 'A', 'T'});
    putBig32(tail, band.crc);
    if (last) {
        putBig32(check, adler);
        chunk(tail, "IDAT", check);
        chunk(tail, "IEND", {});
    }
    return writePngBytes(fd, head.data(), head.size(), why) &&
           writePngBytes(fd, band.deflated.data(), band.deflated.size(), why) &&
           writePngBytes(fd, tail.data(), tail.size(), why);
}
