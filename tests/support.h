// Shared helpers of the tests: a screen in memory and reference pictures, over the helpers that
// the benchmark shares (helpers.h) and running the executable (process.h).
#pragma once

#include <cstdint>
#include <string>

#include "helpers.h"
#include "process.h"
#include "../src/display/graph.h"
#include "../src/explorer/globals.h"

// A driver table over an in-memory screen, so the program's code can draw in-process.
struct MemoryScreen {
    MemoryScreen(int width, int height, int colours);
    ~MemoryScreen();
    Picture picture;
    GraphDrv table;
};

// The picture of `view` painted by the reference renderer (fast = false) or by fractal().
Picture render(const planeRect &view, int width, int height, int colours, bool fast = false);

// Where two pictures first differ, or "" when they are identical.
std::string firstDifference(const Picture &expected, const Picture &actual);

// The keys that zoom a 1024 x 768 screen into the rectangle with corners (ax, ay) and (bx, by):
// Enter, the cursor walked from the centre to each corner in turn and Space at each.
std::string zoomKeys(int ax, int ay, int bx, int by);

// `p` as a terminal shows it in w x h pixels: itself where it fits, else scaled down to fit (the
// shape kept), each shown pixel the one under its centre.
Picture scaledDown(const Picture &p, int w, int h);
