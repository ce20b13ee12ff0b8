// Sixel pictures of the screen, exact: every screen colour in a colour register of its own (the
// register of its index), every pixel set in that colour, runs of equal columns counted. Pure, so
// the tests decode it and the benchmark times it.
#pragma once

#include <cstdint>
#include <string>

// A picture of colour indices, row after row `stride` pixels apart: the screen (its rows padded),
// or the screen scaled to the terminal (stride 0: rows as wide as the picture).
struct IndexPicture {
    const uint16_t *pixels;
    int width, height;
    int stride = 0;

    const uint16_t *row(int y) const {
        return pixels + size_t(y) * size_t(stride ? stride : width);
    }
};

// Appends one sixel image whose top left corner is the picture's, holding its columns x0..x1 of
// the six-row bands that rows y0..y1 fall in (all the band's rows, taken from the picture: they
// are shown already or shown now, and the picture is what the terminal is to show). Rows above
// are skipped, columns left of x0 are left as they are (transparent), so one image updates any
// rectangle with the terminal's cursor never moved. Colour k is register k, defined by `rgb`
// (three bytes an index) in the percentages sixel takes; indices must be below 1024.
void appendSixel(std::string &out, const IndexPicture &picture, int x0, int y0, int x1, int y1,
                 const uint8_t *rgb);

// A component 0..255 as sixel's percentage, the nearest.
constexpr int sixelPercent(int v) { return (v * 100 + 127) / 255; }
