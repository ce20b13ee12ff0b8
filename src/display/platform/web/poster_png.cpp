// A poster's PNG band by band (poster_png.h) in the page, which has no zlib: each band's rows in
// stored deflate blocks (the last band's last block final), so that the bands joined are one
// zlib stream; the Adler-32 of the bands joined as zlib's adler32_combine joins them.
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
}

bool writePngStart(int fd, int width, int height, int colours, std::string &why) {
    const std::vector<uint8_t> head = pngHead(width, height, colours);
    return writePngBytes(fd, head.data(), head.size(), why);
}

bool writePngBand(int fd, const PngBand &band, bool first, bool last, uint32_t &adler,
                  std::string &why) {
    adler = adlerJoined(adler, band.adler, band.size);
    std::vector<uint8_t> data, png;
    if (first) data = {0x78, 0x01};
    data.insert(data.end(), band.deflated.begin(), band.deflated.end());
    if (last) putBig32(data, adler);
    chunk(png, "IDAT", data);
    if (last) chunk(png, "IEND", {});
    return writePngBytes(fd, png.data(), png.size(), why);
}
