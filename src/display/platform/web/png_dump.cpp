// Encoding the screen as a PNG without libpng, for the web build (the browser's page has no
// libpng): the same image as the desktop's platform/posix/png_dump.cpp writes, a palette PNG of depth 8
// up to 256 colours and 16-bit greyscale above, with its zlib stream in stored (uncompressed)
// deflate blocks. A picture decodes to the same pixels and palette; only the file is larger.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../palette.h"
#include "../../png_dump.h"

namespace {

// PNG's CRC-32 (ISO 3309) over a chunk's type and data.
uint32_t crc32Of(const uint8_t *data, size_t n, uint32_t crc = 0) {
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t c = k;
            for (int j = 0; j < 8; ++j) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[k] = c;
        }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void putBig32(std::vector<uint8_t> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t> &out, const char type[5], const std::vector<uint8_t> &data) {
    putBig32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, crc32Of(out.data() + start, out.size() - start));
}

// A zlib stream of `raw` in stored blocks (at most 65535 bytes each), with its Adler-32.
std::vector<uint8_t> storedZlib(const std::vector<uint8_t> &raw) {
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0); // BFINAL on the last block, BTYPE 00
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    putBig32(z, b << 16 | a);
    return z;
}

} // namespace

bool encodeScreenPng(int fd, const uint16_t *pixels, int width, int height, int colours,
                     std::string &why) {
    const bool indexed = colours <= 256;
    std::vector<uint8_t> raw; // each row: filter type 0, then its samples
    raw.reserve(size_t(height) * (1 + size_t(width) * (indexed ? 1 : 2)));
    for (const uint16_t *p = pixels, *end = pixels + size_t(width) * size_t(height); p < end;) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x, ++p) {
            if (!indexed) raw.push_back(uint8_t(*p >> 8)); // big-endian samples
            raw.push_back(uint8_t(*p));
        }
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, uint32_t(width));
    putBig32(header, uint32_t(height));
    header.insert(header.end(), {uint8_t(indexed ? 8 : 16), uint8_t(indexed ? 3 : 0), 0, 0, 0});
    chunk(png, "IHDR", header);
    if (indexed) {
        std::vector<uint8_t> palette;
        for (int k = 0; k < colours; ++k) {
            const Rgb c = displayColour(k, colours);
            palette.insert(palette.end(), {c.r, c.g, c.b});
        }
        chunk(png, "PLTE", palette);
    }
    chunk(png, "IDAT", storedZlib(raw));
    chunk(png, "IEND", {});

    for (size_t done = 0; done < png.size();) {
        const ssize_t n = write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    return true;
}
