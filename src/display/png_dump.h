// The screen as a PNG file. What becomes of the file is the core's (png_file.cpp): GRAPHDUMP's
// file replaces only a regular file, and a screenshot takes a name that was free. The encoding is
// each platform's own: platform/posix/png_dump.cpp on the desktop (libpng),
// platform/web/png_dump.cpp in the page (no libpng there).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Each function takes the screen as `width` by `height` colour indices, row y starting at
// pixels + y * stride.

// Palette PNG of bit depth 8 for up to 256 colours, 16-bit greyscale holding the index above,
// written to an open descriptor; false with `why` (the system's word for the cause) on failure.
bool encodeScreenPng(int fd, const uint16_t *pixels, int width, int height, int stride, int colours,
                     std::string &why);

// Writes all of `size` bytes to fd, an encoder's one way to write (png_write.cpp): a descriptor
// that is full (a pipe whose reader does not read) is waited for together with the signal pipe,
// and a signal gives the write up. False with `why` on failure ("Broken pipe" where the reader has
// gone).
bool writePngBytes(int fd, const void *data, size_t size, std::string &why);

// Writes a PNG's bytes to an open descriptor: false with `why` on failure. The screen's
// (encodeScreenPng) or a poster's, which the file functions below take in its place.
using PngEncoder = std::function<bool(int fd, std::string &why)>;

// Writes the PNG to `path`, opened by the kernel as a shell's `>` would open it (following its
// links, with the kernel's protections), for writing: where it may not be written, nothing is. A
// regular file found there is replaced in one step by a new file in the directory where the kernel
// found it, its mode kept; one that something else refers to (a second name, another owner or
// group, a directory this process may not write) is written in place instead, less set-user-ID and
// set-group-ID where another user owns it. No file there gets a new one of the usual mode. Anything
// else, and a file this process holds open for appending (`>>`), is written through and stays as it
// was. On failure nothing was replaced, and `why` names the cause.
bool writeScreenPng(const std::string &path, const uint16_t *pixels, int width, int height,
                    int stride, int colours, std::string &why);
// The same for the bytes that `encode` writes.
bool writePngFile(const std::string &path, const PngEncoder &encode, std::string &why);
// Whether writePngFile could write `path` now, as far as can be told before writing (the
// directory takes a new file, the file there may be written); false with `why`.
bool pngPathWritable(const std::string &path, std::string &why);

// Writes the PNG as a new file in `dir`, named by the first of nameOf(1), nameOf(2), ... up to
// nameOf(tries) that no file has: written in full before it gets that name, so the directory never
// holds part of a picture, or a temporary file once it is done, however the program is stopped.
// Returns the path, or "" with `why` filled in.
std::string saveNewScreenPng(const std::string &dir, const std::function<std::string(int)> &nameOf,
                             int tries, const uint16_t *pixels, int width, int height, int stride,
                             int colours, std::string &why);
// The same for the bytes that `encode` writes.
std::string saveNewPngFile(const std::string &dir, const std::function<std::string(int)> &nameOf,
                           int tries, const PngEncoder &encode, std::string &why);
