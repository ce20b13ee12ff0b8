// A poster's PNG, written band by band as its rows are drawn, so that no more than a few bands are
// ever held: each band deflated on its own, on whichever thread drew it, and the bands written in
// order as IDAT chunks that together hold one zlib stream. The encoding is the platform's
// (platform/posix/poster_png.cpp, with zlib); where the file goes is png_dump.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "png_dump.h"

// One band of rows deflated alone: a raw deflate stream that ends on a byte boundary (a full
// flush), so that the bands joined are one stream, which the last band's ends; and the CRC-32 of
// its IDAT chunk, so that the writing thread only writes.
struct PngBand {
    std::vector<uint8_t> deflated; // the band's deflate stream
    uint32_t crc = 0;              // the CRC-32 of "IDAT" and the stream
    uint32_t adler = 1;            // the Adler-32 of its rows
    size_t size = 0;               // bytes of rows
};

// Deflates `size` bytes of rows, each a filter byte (0: none) and its samples, into `band`. Safe on
// any thread.
void deflatePngBand(const uint8_t *rows, size_t size, bool last, PngBand &band);

// Writes the PNG signature, IHDR, up to 256 colours the palette (displayColour: samples of 8 bits
// that index it, else 16-bit greyscale that holds the index), and an IDAT of the zlib header.
bool writePngStart(int fd, int width, int height, int colours, std::string &why);

// Writes `band` as one IDAT chunk and, after the last, one of the Adler-32 of all rows and IEND.
// `adler` carries the rows' Adler-32 from band to band (1 before the first).
bool writePngBand(int fd, const PngBand &band, bool last, uint32_t &adler, std::string &why);

// A poster that the kit asks the program for (the window's Shift+Print Screen): of the view, as a
// new file in `dir` under the first free name of nameOf(1), nameOf(2), ...; `progress` is told
// the rows done, and `done` the path (or "" and why not), on the program's thread.
struct PosterRequest {
    std::string dir;
    std::function<std::string(int)> nameOf;
    int width = 0, height = 0;
    std::function<bool(int done, int rows)> progress;
    std::function<void(const std::string &path, const std::string &why)> done;
};

// The program's answer to a request, which it sets at its start (null: it makes none). It may
// make the poster later: while a picture is being drawn, once that is done.
extern void (*kitPosterMaker)(const PosterRequest &request);
