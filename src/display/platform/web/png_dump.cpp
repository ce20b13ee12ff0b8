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
#include "png_chunks.h"

namespace {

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
    putBig32(z, adler32Of(raw.data(), raw.size()));
    return z;
}

} // namespace

std::vector<uint8_t> pngHead(int width, int height, int colours) {
    const bool indexed = colours <= 256;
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
    return png;
}

bool encodeScreenPng(int fd, const uint16_t *pixels, int width, int height, int stride, int colours,
                     std::string &why) {
    const bool indexed = colours <= 256;
    std::vector<uint8_t> raw; // each row: filter type 0, then its samples
    raw.reserve(size_t(height) * (1 + size_t(width) * (indexed ? 1 : 2)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint16_t *p = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x, ++p) {
            if (!indexed) raw.push_back(uint8_t(*p >> 8)); // big-endian samples
            raw.push_back(uint8_t(*p));
        }
    }
    std::vector<uint8_t> png = pngHead(width, height, colours);
    chunk(png, "IDAT", storedZlib(raw));
    chunk(png, "IEND", {});

    return writePngBytes(fd, png.data(), png.size(), why);
}
