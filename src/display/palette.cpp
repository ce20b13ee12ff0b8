// The palette that a VGA card loads when mode 13h-style 256-colour modes are set: 16 EGA colours,
// 16 greys, 9 hue wheels of 24 (three intensities times three saturations), then 8 blacks.
#include <array>
#include <cstddef>

#include "palette.h"

namespace {

struct Dac {
    uint8_t r, g, b; // 6-bit DAC values, 0..63
};

constexpr std::array<Dac, 256> makeVgaPalette() {
    std::array<Dac, 256> pal{};
    constexpr Dac ega[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                             {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                             {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                             {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each wheel runs blue, magenta, red, yellow, green, cyan and back, stepping one component
    // through five levels, the lowest first.
    constexpr uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int i = 0; i < 16; ++i) {
        pal[i] = ega[i];
        pal[16 + i] = {greys[i], greys[i], greys[i]};
    }
    for (int w = 0; w < 9; ++w) {
        const uint8_t *l = levels[w];
        for (int h = 0; h < 24; ++h) {
            int step = h % 4, side = h / 4; // six sides of four steps each
            uint8_t up = l[step], down = l[4 - step], lo = l[0], hi = l[4];
            Dac c{};
            switch (side) {
            case 0: c = {up, lo, hi}; break;    // blue -> magenta: red rises
            case 1: c = {hi, lo, down}; break;  // magenta -> red: blue falls
            case 2: c = {hi, up, lo}; break;    // red -> yellow: green rises
            case 3: c = {down, hi, lo}; break;  // yellow -> green: red falls
            case 4: c = {lo, hi, up}; break;    // green -> cyan: blue rises
            default: c = {lo, down, hi}; break; // cyan -> blue: green falls
            }
            pal[32 + w * 24 + h] = c;
        }
    }
    return pal; // 248..255 stay black
}

constexpr std::array<Dac, 256> vgaPalette = makeVgaPalette();

// The DAC has 6 bits a component; repeating the top bits below them maps 63 to 255 and 42 to 170.
constexpr uint8_t widen6(uint8_t v) { return uint8_t(v << 2 | v >> 4); }
constexpr uint8_t widen5(int v) { return uint8_t(v << 3 | v >> 2); }

} // namespace

Rgb displayColour(int k, int colours) {
    if (colours <= 256) {
        const Dac &d = vgaPalette[k & 255];
        return {widen6(d.r), widen6(d.g), widen6(d.b)};
    }
    return {widen5(k >> 10 & 31), widen5(k >> 5 & 31), widen5(k & 31)};
}

std::vector<uint32_t> displayColourWords(int colours, int redShift, int greenShift, int blueShift) {
    std::vector<uint32_t> words(65536, 0xFF000000u);
    for (int k = 0; k < colours; ++k) {
        const Rgb c = displayColour(k, colours);
        words[std::size_t(k)] = 0xFF000000u | uint32_t(c.r) << redShift |
                                uint32_t(c.g) << greenShift | uint32_t(c.b) << blueShift;
    }
    return words;
}
