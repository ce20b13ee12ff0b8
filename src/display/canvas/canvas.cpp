// The canvas surface: the framebuffer shown in the page's <canvas> (web/page.js), keys from the
// page. Writes reach the canvas without any call from the program: every so many writes the kit
// looks at the clock, and once it is a frame since it last did, it uploads what was written since
// and hands control back to the browser, which paints it and delivers keys. So a picture is seen
// to grow column by column, the cursor to blink, and the page never freezes. An upload converts
// the rectangle written since the last into the screen's RGBA words in place; the page copies it
// into an image it keeps and paints the rectangle alone (no image made an upload, and no copy out
// of the threads' shared memory into a new buffer, which costs more than all the rest).
#include <algorithm>
#include <emscripten.h>
#include <string>
#include <vector>

#include "../driver_file.h"
#include "../framebuffer.h"
#include "../palette.h"
#include "../png_dump.h"
#include "../surface.h"
#include "../web_page.h"

static constexpr double turnEveryMs = 12; // well within a 16 ms frame at 60 Hz

// All of the canvas surface's state.
struct CanvasState {
    bool open = false;                 // between _initGraphics and _deInitGraphics
    std::vector<uint32_t> rgbaOfIndex; // the palette as the canvas's RGBA bytes, by index
    std::vector<uint32_t> rgba;        // the screen as RGBA, up to date where uploaded
    int dirtyX0 = 0;                   // the rectangle written since the last upload (none while
    int dirtyY0 = 0;                   // dirtyX1 < dirtyX0)
    int dirtyX1 = -1;
    int dirtyY1 = -1;
    double lastTurnMs = 0; // when the browser last had control
    unsigned calls = 0;    // writes since the clock was last read
};
static CanvasState canvas;

EM_JS(void, pageOpenScreen, (int width, int height),
      { Module.mandexPage.openScreen(width, height); });
EM_JS(void, pageShowRect, (const uint32_t *screenRgba, int x, int y, int w, int h),
      { Module.mandexPage.showRect(screenRgba, x, y, w, h); });
EM_JS(void, pageCloseScreen, (), { Module.mandexPage.closeScreen(); });

// Uploads the pixels written since the last upload: while a picture grows, the columns drawn
// since; while a cursor blinks, one or two pixels.
static void present() {
    if (!canvas.open || canvas.dirtyX1 < canvas.dirtyX0) return;
    for (int y = canvas.dirtyY0; y <= canvas.dirtyY1; ++y)
        screenRectColours(canvas.rgbaOfIndex.data(), canvas.dirtyX0, y, canvas.dirtyX1, y,
                          canvas.rgba.data() + size_t(y) * size_t(kitMode.width) +
                              size_t(canvas.dirtyX0));
    pageShowRect(canvas.rgba.data(), canvas.dirtyX0, canvas.dirtyY0,
                 canvas.dirtyX1 - canvas.dirtyX0 + 1, canvas.dirtyY1 - canvas.dirtyY0 + 1);
    canvas.dirtyX0 = canvas.dirtyY0 = 1 << 30;
    canvas.dirtyX1 = canvas.dirtyY1 = -1;
}

// Called on every write; once a frame has gone by, shows the screen and lets the browser run.
static inline void tick() {
    if (++canvas.calls < callsPerClockCheck) return;
    canvas.calls = 0;
    if (emscripten_get_now() - canvas.lastTurnMs < turnEveryMs) return;
    present();
    yieldToPage();
    canvas.lastTurnMs = emscripten_get_now();
}

static int canvasInit() {
    enterScreen();
    // ImageData's bytes are R, G, B, A in memory order: little-endian words A B G R.
    canvas.rgbaOfIndex = displayColourWords(kitMode.colours, 0, 8, 16);
    canvas.rgba.assign(size_t(kitMode.width) * size_t(kitMode.height), 0);
    pageOpenScreen(kitMode.width, kitMode.height);
    canvas.open = true;
    canvas.dirtyX0 = canvas.dirtyY0 = 0; // the whole screen, once
    canvas.dirtyX1 = kitMode.width - 1;
    canvas.dirtyY1 = kitMode.height - 1;
    present();
    presentBeforeWaiting = present;
    canvas.lastTurnMs = emscripten_get_now();
    return 0;
}

static void canvasDeInit() {
    if (!canvas.open) return;
    present();
    presentBeforeWaiting = nullptr;
    canvas.open = false;
    leaveScreen();
    pageCloseScreen();
}

static uint16_t canvasGetPixel(int16_t x, int16_t y) {
    return kitPixels[size_t(y) * size_t(kitMode.width) + size_t(x)];
}

static void canvasPutPixel(int16_t x, int16_t y, uint16_t colour) {
    kitPixels[size_t(y) * size_t(kitMode.width) + size_t(x)] = colour;
    canvas.dirtyX0 = std::min(canvas.dirtyX0, int(x));
    canvas.dirtyX1 = std::max(canvas.dirtyX1, int(x));
    canvas.dirtyY0 = std::min(canvas.dirtyY0, int(y));
    canvas.dirtyY1 = std::max(canvas.dirtyY1, int(y));
    tick();
}

extern "C" {
// For the page's Save button and its tests: the screen's colour indices (null in text mode), and
// its size.
EMSCRIPTEN_KEEPALIVE const uint16_t *mandex_screen() { return canvas.open ? kitPixels : nullptr; }
EMSCRIPTEN_KEEPALIVE int mandex_screen_width() { return kitMode.width; }
EMSCRIPTEN_KEEPALIVE int mandex_screen_height() { return kitMode.height; }
// Writes the screen as it stands to `path` as the same PNG as GRAPHDUMP's; whether it could.
EMSCRIPTEN_KEEPALIVE int mandex_save_screen(const char *path) {
    std::string why;
    return canvas.open &&
           writeScreenPng(path, kitPixels, kitMode.width, kitMode.height, kitMode.colours, why);
}
}

// The page's keys are the kit's standard input (platform/web/standard_input.cpp), in text mode as in
// graphics mode, so the surface has no key source of its own; texts printed in text mode are shown
// by the page, so it has no message hook either.
extern const Surface canvasSurface = {
    "canvas", nullptr, {canvasInit, canvasDeInit, canvasGetPixel, canvasPutPixel, 0, 0, 0},
    nullptr,  nullptr,
};
