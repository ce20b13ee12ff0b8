// The screen as a PNG file. What becomes of the file is the core's (png_file.cpp): GRAPHDUMP's
// file replaces only a regular file, and a screenshot takes a name that was free. The encoding is
// each platform's own: platform/posix/png_dump.cpp on the desktop (libpng),
// platform/web/png_dump.cpp in the page (no libpng there).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Palette PNG of bit depth 8 for up to 256 colours, 16-bit greyscale holding the index above,
// written to an open descriptor; false with `why` (the system's word for the cause) on failure.
bool encodeScreenPng(int fd, const uint16_t *pixels, int width, int height, int colours,
                     std::string &why);

// Writes the PNG to `path`. A regular file there (or at the end of the symbolic links that `path`
// names) is replaced in one step, its mode kept, by a temporary file beside it renamed over it; a
// new file gets the usual mode. Anything else (a FIFO, a terminal, a device) is written through
// and stays as it was. On failure nothing was replaced, and `why` names the cause.
bool writeScreenPng(const std::string &path, const uint16_t *pixels, int width, int height,
                    int colours, std::string &why);

// Writes the PNG as a new file in `dir`, named by the first of nameOf(1), nameOf(2), ... up to
// nameOf(tries) that no file has: written in full before it gets that name, so the directory never
// holds part of a picture, or a temporary file once it is done, however the program is stopped.
// Returns the path, or "" with `why` filled in.
std::string saveNewScreenPng(const std::string &dir, const std::function<std::string(int)> &nameOf,
                             int tries, const uint16_t *pixels, int width, int height, int colours,
                             std::string &why);
