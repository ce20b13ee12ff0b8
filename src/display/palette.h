// The colours a mode shows: the VGA BIOS default palette for up to 256 colours, 15-bit RGB above.
#pragma once

#include <cstdint>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

// The colour shown for index k (0 <= k < colours) in a mode of `colours` colours.
Rgb displayColour(int k, int colours);

// The display colours of a mode as opaque 32-bit words, one for every 16-bit index (black past its
// last colour), with red, green and blue at the given bit offsets: what a surface turns its
// framebuffer into to show it (the window's ARGB texture, the canvas's RGBA bytes).
std::vector<uint32_t> displayColourWords(int colours, int redShift, int greenShift, int blueShift);
