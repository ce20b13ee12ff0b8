// The framebuffer behind every surface, and the GRAPHDUMP picture written when it is left.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver_file.h"
#include "framebuffer.h"
#include "png_dump.h"

uint16_t *kitPixels = nullptr;
int kitStride = 0;

int screenStride(int width) {
    constexpr int pixelsPerLine = 64 / sizeof(uint16_t);
    const int lines = (width + pixelsPerLine - 1) / pixelsPerLine;
    return (lines | 1) * pixelsPerLine;
}

void enterScreen() {
    std::free(kitPixels);
    kitStride = screenStride(kitMode.width);
    kitPixels = static_cast<uint16_t *>(
        std::calloc(size_t(kitStride) * size_t(kitMode.height), sizeof(uint16_t)));
    if (!kitPixels) {
        std::fprintf(stderr, "mandex: out of memory for a %dx%d screen\n", kitMode.width,
                     kitMode.height);
        std::exit(1);
    }
}

void screenRectColours(const uint32_t *colourOf, int x0, int y0, int x1, int y1, uint32_t *out) {
    for (int y = y0; y <= y1; ++y) {
        const uint16_t *row = kitPixels + kitPixelIndex(0, y);
        for (int x = x0; x <= x1; ++x) *out++ = colourOf[row[x]];
    }
}

void leaveScreen() {
    if (!kitPixels) return;
    // The path comes from the user's environment only; a driver file cannot name it.
    const char *dump = std::getenv("GRAPHDUMP");
    std::string why;
    if (dump && *dump &&
        !writeScreenPng(dump, kitPixels, kitMode.width, kitMode.height, kitStride, kitMode.colours,
                        why))
        std::fprintf(stderr, "mandex: cannot write GRAPHDUMP file '%s': %s\n", dump, why.c_str());
    std::free(kitPixels);
    kitPixels = nullptr;
}
