// The canvas surface: the framebuffer shown in the page's <canvas> (web/page.js), keys from the
// page. Writes reach the canvas without any call from the program: a write stores its pixel and
// compares its column with the one the last write marked; a new column is marked, and once a
// frame has gone by since the browser last had control, the columns written since are uploaded
// and control handed back to the browser, which paints them and delivers keys. So a picture is
// seen to grow column by column, the cursor to blink, and the page never freezes. An upload
// converts each run of written columns into RGBA words, row after row, in the program's memory,
// and the page gives the canvas that rectangle alone.
#include <algorithm>
#include <emscripten.h>
#include <string>
#include <vector>

#include "../driver_mode.h"
#include "../framebuffer.h"
#include "../graph.h"
#include "../palette.h"
#include "../png_dump.h"
#include "../surface.h"
#include "../web_page.h"

static constexpr double turnEveryMs = 12; // well within a 16 ms frame at 60 Hz

// All of the canvas surface's state.
struct CanvasState {
    bool open = false;                 // between _initGraphics and _deInitGraphics
    std::vector<uint32_t> rgbaOfIndex; // the palette as the canvas's RGBA bytes, by index
    std::vector<uint32_t> rgbaRect;    // the columns uploaded last, as RGBA, row after row
    // The columns written since the last upload, a flag each; an upload takes each run of them
    // whole, top to bottom. A write sets its column's flag only when it is not the column the last
    // write marked, so that a column's pixels, written one after another, cost one compare each
    // beyond their store.
    std::vector<uint8_t> columnWritten;
    int markedColumn = -1; // that column; -1 after an upload, whose next write marks again
    double lastTurnMs = 0; // when the browser last had control
};
static CanvasState canvas;

EM_JS(void, pageOpenScreen, (int width, int height),
      { Module.mandexPage.openScreen(width, height); });
EM_JS(void, pageShowRect, (const uint32_t *rectRgba, int x, int y, int w, int h),
      { Module.mandexPage.showRect(rectRgba, x, y, w, h); });
EM_JS(void, pageCloseScreen, (), { Module.mandexPage.closeScreen(); });

static void canvasPutPixel(int16_t x, int16_t y, uint16_t colour);

// Uploads the columns written since the last upload, each run of them top to bottom: while a
// picture grows, the columns drawn since; while a cursor blinks, its column.
static void present() {
    canvas.markedColumn = -1; // the flags are cleared: the next write marks its column again
    if (graphSys) graphSys->_putPixel = canvasPutPixel; // a turn is taken now, none is due
    if (!canvas.open) return;
    const auto begin = canvas.columnWritten.begin(), end = canvas.columnWritten.end();
    for (auto at = std::find(begin, end, 1); at != end; at = std::find(at, end, 1)) {
        const auto runEnd = std::find(at, end, 0);
        const int x0 = int(at - begin), w = int(runEnd - at), h = kitMode.height;
        screenRectColours(canvas.rgbaOfIndex.data(), x0, 0, x0 + w - 1, h - 1,
                          canvas.rgbaRect.data());
        pageShowRect(canvas.rgbaRect.data(), x0, 0, w, h);
        std::fill(at, runEnd, 0);
        at = runEnd;
    }
}

// A write, then the browser's turn: the program's write while a turn is due. It shows the screen
// and lets the browser run. A caller may keep it for a few writes more (the picture's writes take
// the table's function once a block of columns): those only write.
static void canvasTurnAfterWrite(int16_t x, int16_t y, uint16_t colour) {
    canvasPutPixel(x, y, colour);
    if (graphSys->_putPixel != canvasTurnAfterWrite) return;
    present();
    yieldToPage();
    canvas.lastTurnMs = emscripten_get_now();
}

// What a write does beyond its store, once a column: marks the column, and once a frame has gone
// by since the browser last ran, makes the program's next writes the ones that let it run. The
// write itself never hands control back, so that it is plain code, without what Asyncify adds to
// a function that may.
[[gnu::noinline]] static void markColumn(int x) {
    canvas.columnWritten[size_t(x)] = 1;
    canvas.markedColumn = x;
    if (emscripten_get_now() - canvas.lastTurnMs >= turnEveryMs)
        graphSys->_putPixel = canvasTurnAfterWrite;
}

static int canvasInit() {
    enterScreen();
    // ImageData's bytes are R, G, B, A in memory order: little-endian words A B G R.
    canvas.rgbaOfIndex = displayColourWords(kitMode.colours, 0, 8, 16);
    canvas.rgbaRect.assign(size_t(kitMode.width) * size_t(kitMode.height), 0);
    canvas.columnWritten.assign(size_t(kitMode.width), 1); // the whole screen, once
    pageOpenScreen(kitMode.width, kitMode.height);
    canvas.open = true;
    present();
    presentBeforeWaiting = present;
    canvas.lastTurnMs = emscripten_get_now();
    return 0;
}

// The page is told while the screen is still there: it keeps its picture for Save, after the end
// too.
static void canvasDeInit() {
    if (!canvas.open) return;
    present();
    presentBeforeWaiting = nullptr;
    pageCloseScreen();
    canvas.open = false;
    leaveScreen();
}

static uint16_t canvasGetPixel(int16_t x, int16_t y) { return kitPixels[kitPixelIndex(x, y)]; }

static void canvasPutPixel(int16_t x, int16_t y, uint16_t colour) {
    kitPixels[kitPixelIndex(x, y)] = colour;
    if (x != canvas.markedColumn) markColumn(x);
}

// What the parts of the write path cost, for the page's benchmark (bench/web_bench.mjs), as the
// native benchmark measures the window's: a whole screen's writes through _putPixel in column
// order, as a picture ends, with the same calls alone beside them; its conversion into RGBA; its
// upload. Called while the program waits for a key; the writes put back the colours there were.
namespace {
volatile uint16_t callSink[32];
void storeOnly(int16_t x, int16_t, uint16_t colour) { callSink[x & 31] = colour; }
void (*volatile storeOnlyCall)(int16_t, int16_t, uint16_t) = storeOnly;

void writeScreen(void (*put)(int16_t, int16_t, uint16_t), const std::vector<uint16_t> &colours) {
    const uint16_t *c = colours.data();
    for (int16_t x = 0; x < kitMode.width; ++x)
        for (int16_t y = 0; y < kitMode.height; ++y) put(x, y, *c++);
}
} // namespace

extern "C" {
// For the page's Save button and its tests: the screen's colour indices (null in text mode), its
// size, and the pixels from one row's start to the next.
EMSCRIPTEN_KEEPALIVE const uint16_t *mandex_screen() { return canvas.open ? kitPixels : nullptr; }
EMSCRIPTEN_KEEPALIVE int mandex_screen_stride() { return kitStride; }
EMSCRIPTEN_KEEPALIVE int mandex_screen_width() { return kitMode.width; }
EMSCRIPTEN_KEEPALIVE int mandex_screen_height() { return kitMode.height; }
// One run of one part of the write path, in ms: 0 the calls alone, 1 the writes, 2 the
// conversion, 3 the upload; -1 in text mode. The benchmark takes the best of many calls: the
// browser optimises a function once it has run a while, and only for its next calls.
EMSCRIPTEN_KEEPALIVE double mandex_write_cost(int part) {
    if (!canvas.open) return -1;
    const int w = kitMode.width, h = kitMode.height;
    std::vector<uint16_t> colours;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) colours.push_back(kitPixels[kitPixelIndex(x, y)]);
    present(); // no turn due: the writes below never hand control back
    const double lastTurn = canvas.lastTurnMs;
    canvas.lastTurnMs = 1e300; // no turn of the browser's in the middle
    uint32_t *rect = canvas.rgbaRect.data();
    if (part == 3) screenRectColours(canvas.rgbaOfIndex.data(), 0, 0, w - 1, h - 1, rect);
    const double start = emscripten_get_now();
    if (part == 0) writeScreen(storeOnlyCall, colours);
    if (part == 1) writeScreen(graphSys->_putPixel, colours);
    if (part == 2) screenRectColours(canvas.rgbaOfIndex.data(), 0, 0, w - 1, h - 1, rect);
    if (part == 3) pageShowRect(rect, 0, 0, w, h);
    const double ms = emscripten_get_now() - start;
    canvas.lastTurnMs = lastTurn;
    std::fill(canvas.columnWritten.begin(), canvas.columnWritten.end(), 1);
    present();
    return ms;
}
// Writes the screen as it stands to `path` as the same PNG as GRAPHDUMP's; whether it could.
EMSCRIPTEN_KEEPALIVE int mandex_save_screen(const char *path) {
    std::string why;
    return canvas.open && writeScreenPng(path, kitPixels, kitMode.width, kitMode.height, kitStride,
                                         kitMode.colours, why);
}
}

// The page's keys are the kit's standard input (platform/web/standard_input.cpp), in text mode as
// in graphics mode, so the surface has no key source of its own; texts printed in text mode are
// shown by the page, so it has no message hook either.
extern const Surface canvasSurface = {
    "canvas", nullptr, {canvasInit, canvasDeInit, canvasGetPixel, canvasPutPixel, 0, 0, 0},
    nullptr,  nullptr,
};
