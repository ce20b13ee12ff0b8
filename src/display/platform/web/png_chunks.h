// The pieces of a PNG that the page's encoders share (png_dump.cpp, poster_png.cpp): chunks with
// their CRC-32 and the Adler-32 of a zlib stream, without zlib (the page has none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// PNG's CRC-32 (ISO 3309) over a chunk's type and data.
inline uint32_t crc32Of(const uint8_t *data, size_t n, uint32_t crc = 0) {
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

inline void putBig32(std::vector<uint8_t> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

inline void chunk(std::vector<uint8_t> &out, const char type[5], const std::vector<uint8_t> &data) {
    putBig32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, crc32Of(out.data() + start, out.size() - start));
}

// The PNG signature, IHDR and, up to 256 colours, the palette (png_dump.cpp).
std::vector<uint8_t> pngHead(int width, int height, int colours);

// Adler-32 of n bytes, carried on from `adler` (1 to start).
inline uint32_t adler32Of(const uint8_t *data, size_t n, uint32_t adler = 1) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (n > 0) {
        const size_t run = n < 5552 ? n : 5552; // the most bytes before b could pass 2^32
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += run;
        n -= run;
    }
    return b << 16 | a;
}
