// The kitty encoder: RGB rows, deflated (zlib's fastest level: the pictures are mostly runs), in
// base64, cut into chunks of 4096 characters as the protocol asks; every command quiet (q=2), so
// the terminal answers none of them and no answer can reach the program as keys.
#include <vector>
#include <zlib.h>

#include "kitty_encode.h"

namespace {

constexpr size_t chunk = 4096;

void appendBase64(std::string &out, const uint8_t *data, size_t n) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    if (i < n) {
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += i + 1 < n ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
}

} // namespace

void appendKittyUpdate(std::string &out, const IndexPicture &picture, int x0, int y0, int x1,
                       int y1, const uint8_t *rgb, bool first) {
    if (first) {
        x0 = y0 = 0;
        x1 = picture.width - 1;
        y1 = picture.height - 1;
    }
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    static thread_local std::vector<uint8_t> raw, packed;
    raw.resize(size_t(w) * size_t(h) * 3);
    uint8_t *p = raw.data();
    for (int y = y0; y <= y1; ++y) {
        const uint16_t *row = picture.row(y);
        for (int x = x0; x <= x1; ++x) {
            const uint8_t *c = rgb + size_t(row[x]) * 3;
            *p++ = c[0];
            *p++ = c[1];
            *p++ = c[2];
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    packed.resize(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 1);
    std::string data;
    appendBase64(data, packed.data(), packedSize);

    // X=1: the rectangle replaces what was there (no blending).
    std::string keys =
        first ? "a=T,C=1,p=1" : "a=f,r=1,X=1,x=" + std::to_string(x0) + ",y=" + std::to_string(y0);
    keys += ",i=" + std::to_string(kittyImageId) + ",f=24,o=z,s=" + std::to_string(w) +
            ",v=" + std::to_string(h) + ",q=2";
    for (size_t at = 0; at < data.size() || at == 0; at += chunk) {
        const bool more = at + chunk < data.size();
        out += "\x1b_G";
        if (at == 0) out += keys + ",";
        out += more ? "m=1;" : "m=0;";
        out.append(data, at, chunk);
        out += "\x1b\\";
    }
    // The frame edited is the one shown: made current again, so that the terminal redraws it.
    if (!first) out += "\x1b_Ga=a,c=1,i=" + std::to_string(kittyImageId) + ",q=2\x1b\\";
}

void appendKittyDelete(std::string &out) {
    out += "\x1b_Ga=d,d=I,i=" + std::to_string(kittyImageId) + ",q=2\x1b\\";
}

void appendKittyPlace(std::string &out) {
    out += "\x1b_Ga=p,i=" + std::to_string(kittyImageId) + ",p=1,C=1,q=2\x1b\\";
}
