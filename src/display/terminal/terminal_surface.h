// The terminal surface's costs, for the benchmark: what its pictures took since graphics mode was
// entered.
#pragma once

#include <cstddef>

struct TerminalPictureStats {
    long pictures = 0;        // pictures written
    size_t bytes = 0;         // their bytes
    double encodeSeconds = 0; // the time spent encoding them
};

TerminalPictureStats terminalPictureStats();
