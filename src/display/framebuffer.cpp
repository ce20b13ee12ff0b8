// The framebuffer behind every surface, and the GRAPHDUMP picture written when it is left.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "driver_mode.h"
#include "framebuffer.h"
#include "graph.h"
#include "png_dump.h"
#include "printable.h"
#include "signals.h"

uint16_t *kitPixels = nullptr;
int kitStride = 0;

int screenStride(int width) {
    constexpr int pixelsPerLine = 64 / sizeof(uint16_t);
    const int lines = (width + pixelsPerLine - 1) / pixelsPerLine;
    return (lines | 1) * pixelsPerLine;
}

void screenRectColours(const uint32_t *colourOf, int x0, int y0, int x1, int y1, uint32_t *out) {
    for (int y = y0; y <= y1; ++y) {
        const uint16_t *row = kitPixels + kitPixelIndex(0, y);
        for (int x = x0; x <= x1; ++x) *out++ = colourOf[row[x]];
    }
}

// Writes $GRAPHDUMP, if set, from the screen as it is.
static void writeDump() {
    // The path comes from the user's environment only; a driver file cannot name it.
    const char *dump = std::getenv("GRAPHDUMP");
    std::string why;
    if (dump && *dump &&
        !writeScreenPng(dump, kitPixels, kitMode.width, kitMode.height, kitStride, kitMode.colours,
                        why))
        std::fprintf(stderr, "mandex: cannot write GRAPHDUMP file '%s': %s\n",
                     printable(dump).c_str(), why.c_str());
}

// An end the kit did not see coming, in graphics mode: exit() called by a library (Xlib's, when
// the X server has gone). The screen is still in memory, so the dump is written as on every other
// way out.
static void dumpAtExit() {
    if (kitPixels) writeDump();
}

void enterScreen() {
    static bool dumpsAtExit = false;
    if (!dumpsAtExit) dumpsAtExit = std::atexit(dumpAtExit) == 0;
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

static void (*afterLeaving)() = nullptr; // afterGraphics's

void afterGraphics(void (*then)()) { afterLeaving = then; }

void leaveScreen() {
    if (!kitPixels) return;
    writeDump();
    std::free(kitPixels);
    kitPixels = nullptr;
    if (afterLeaving && !kitEndingSignal.load()) std::exchange(afterLeaving, nullptr)();
    // A signal that gave the dump up ends the program now, as at every other kit call (leaving
    // graphics mode again from there finds it left).
    checkCaughtSignal();
}
