// The off-screen surface: the framebuffer in memory, shown nowhere; keys from standard input.
// It is what scripted runs and the tests use, with GRAPHDUMP to see the result.
#include "../framebuffer.h"
#include "../signals.h"
#include "../surface.h"

static int offscreenInit() {
    enterScreen();
    return 0;
}

static void offscreenDeInit() { leaveScreen(); }

static uint16_t offscreenGetPixel(int16_t x, int16_t y) { return kitPixels[kitPixelIndex(x, y)]; }

static void offscreenPutPixel(int16_t x, int16_t y, uint16_t colour) {
    kitPixels[kitPixelIndex(x, y)] = colour;
    checkCaughtSignal();
}

extern const Surface offscreenSurface = {
    "offscreen",
    nullptr,
    {offscreenInit, offscreenDeInit, offscreenGetPixel, offscreenPutPixel, 0, 0, 0},
    nullptr, // standard input's keys
    nullptr, // no way to show a text but standard output
};
