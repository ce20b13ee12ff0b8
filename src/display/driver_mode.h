// The display mode a driver file describes, and the loaded driver's: what a surface needs to know
// of the driver, and nothing of how it was found or read.
#pragma once

#include <string>
#include <vector>

// What a driver file describes.
struct DriverMode {
    // Names from surfaceNames (surface.h), in order of preference: the first that can be used
    // now is (a window where there is a display, else the terminal, say).
    std::vector<std::string> surfaces;
    int width = 0;   // 2..8192
    int height = 0;  // 2..8192
    int colours = 0; // 2..32768
};

// The mode of the loaded driver (loaded_driver.cpp fills it in).
extern DriverMode kitMode;
