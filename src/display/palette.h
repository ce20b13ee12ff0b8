// The colours a mode shows: the VGA BIOS default palette for up to 256 colours, 15-bit RGB above.
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

// The colour shown for index k (0 <= k < colours) in a mode of `colours` colours.
Rgb displayColour(int k, int colours);
