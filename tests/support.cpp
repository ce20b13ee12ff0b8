// Shared helpers of the tests: the in-memory screen and pictures compared.
#include "support.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "../src/display/pointer.h"
#include "../src/explorer/fractal.h"
#include "../src/render/render.h"

static MemoryScreen *activeScreen = nullptr; // the screen the memory table draws on

static int memInit() { return 0; }
static void memDeInit() {}
static uint16_t memGet(int16_t x, int16_t y) { return activeScreen->picture.at(x, y); }
static void memPut(int16_t x, int16_t y, uint16_t c) {
    Picture &p = activeScreen->picture;
    p.pixels[size_t(y) * size_t(p.width) + size_t(x)] = c;
}

MemoryScreen::MemoryScreen(int width, int height, int colours) {
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(size_t(width) * size_t(height), 0);
    table = {memInit,
             memDeInit,
             memGet,
             memPut,
             int16_t(width - 1),
             int16_t(height - 1),
             uint16_t(colours - 1)};
    activeScreen = this;
    graphSys = &table;
}

MemoryScreen::~MemoryScreen() {
    if (activeScreen == this) activeScreen = nullptr;
    if (graphSys == &table) graphSys = nullptr;
}

Picture render(const planeRect &view, int width, int height, int colours, bool fast) {
    MemoryScreen screen(width, height, colours);
    setView(view, width, height, colours);
    if (fast)
        fractal();
    else
        fractalReference();
    return screen.picture;
}

std::string firstDifference(const Picture &expected, const Picture &actual) {
    std::ostringstream s;
    if (expected.width != actual.width || expected.height != actual.height) {
        s << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
          << "x" << expected.height;
        return s.str();
    }
    size_t count = 0, first = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i)
        if (expected.pixels[i] != actual.pixels[i] && count++ == 0) first = i;
    if (count == 0) return "";
    int x = int(first % size_t(expected.width)), y = int(first / size_t(expected.width));
    s << count << " pixels differ; first at column " << x << ", row " << y << ": "
      << actual.pixels[first] << ", expected " << expected.pixels[first];
    return s.str();
}

std::string zoomKeys(int ax, int ay, int bx, int by) {
    std::string keys = "\r";
    for (const auto &[x0, y0, x1, y1] :
         {std::array{512, 384, ax, ay}, std::array{ax, ay, bx, by}}) {
        const std::vector<uint8_t> walk = cursorMoveKeys(x0, y0, x1, y1, 1023, 767);
        keys += std::string(walk.begin(), walk.end()) + " ";
    }
    return keys;
}

Picture scaledDown(const Picture &p, int w, int h) {
    if (w <= 0 || h <= 0 || (p.width <= w && p.height <= h)) return p;
    const double f = std::min(double(w) / p.width, double(h) / p.height);
    Picture s;
    s.width = std::max(1, int(p.width * f));
    s.height = std::max(1, int(p.height * f));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.pixels.push_back(p.at(int((2 * x + 1) * int64_t(p.width) / (2 * s.width)),
                                    int((2 * y + 1) * int64_t(p.height) / (2 * s.height))));
    return s;
}
