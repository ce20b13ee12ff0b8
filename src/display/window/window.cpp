// The window surface: the framebuffer shown in an SDL window. Its table is here with its writes:
// a write stores its pixel and marks its column, and reaches the screen without any call from the
// program, since the kit presents at most about 60 times a second, from _putPixel and the
// key-waiting test (a flag that the window's clock thread sets every few milliseconds, then a
// clock check) and while a key read waits on SDL's events (window_loop.cpp). The picture keeps
// its 4 : 3 shape in any window size, scaled nearest-neighbour with black bars. Its events, its
// overlay, Print Screen and the message window are in the other window_*.cpp files; its state is
// in window_state.h; what it tells the benchmark, in window.h.
#include <SDL.h>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include "../framebuffer.h"
#include "../surface.h"
#include "window.h"
#include "window_state.h"

WindowState win; // the window's state: the one instance, shared by the window_*.cpp files

static uint16_t windowGetPixel(int16_t x, int16_t y) {
    const size_t at = kitPixelIndex(x, y);
    if (!win.pixelRead[at]) {
        win.pixelRead[at] = 1;
        win.pixelsRead.emplace_back(at, kitPixels[at]);
        win.markedColumn.store(-1, std::memory_order_relaxed); // writes now look at pixelRead
    }
    return kitPixels[at];
}

// What a write does beyond its store, taken once a column and whenever markedColumn says so.
[[gnu::noinline]] static void writeLooks(int16_t x, size_t at) {
    if (!win.pixelsRead.empty() && !win.pixelRead[at]) { // a write elsewhere: the picture changes
        for (const auto &read : win.pixelsRead) win.pixelRead[read.first] = 0;
        win.pixelsRead.clear();
    }
    win.columnWritten[size_t(x)] = 1;
    // While pixels read are kept, every write looks; else the column's next writes need not,
    // unless the clock comes due meanwhile (it sets lookAtClock, then markedColumn: one of the two
    // is seen).
    if (win.pixelsRead.empty()) win.markedColumn.store(x);
    tick();
}

static void windowPutPixel(int16_t x, int16_t y, uint16_t colour) {
    const size_t at = kitPixelIndex(x, y);
    kitPixels[at] = colour;
    if (x != win.markedColumn.load(std::memory_order_relaxed)) writeLooks(x, at);
}

PresentStats windowPresentStats() { return win.presentStats; }

void windowPresentNow() {
    if (!win.window) return;
    win.exposed = true;
    present();
}

void windowTypeEnter() {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.sym = SDLK_RETURN;
    sdl.SDL_PushEvent(&e);
    const uint64_t one = 1;
    if (write(win.typedFd, &one, sizeof one) < 0) {
    } // the wait then sees the key at its next look
}

extern const Surface windowSurface = {
    "window",
    windowProbe,
    {windowInit, windowDeInit, windowGetPixel, windowPutPixel, 0, 0, 0},
    &windowKeys,
    showTextWindow,
};
