// Writing the screen to a PNG file, atomically (a temporary file beside it, then a rename). Each
// build has one writer: offscreen/png_dump.cpp on the desktop (libpng), web/png_dump.cpp in the
// page (no libpng there).
#pragma once

#include <cstdint>
#include <string>

// Palette PNG of bit depth 8 for up to 256 colours, 16-bit greyscale holding the index above.
bool writeScreenPng(const std::string &path, const uint16_t *pixels, int width, int height,
                    int colours, std::string &why);
