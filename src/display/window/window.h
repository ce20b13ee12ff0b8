// What the window surface tells about itself and lets be done to it, for the benchmark; the
// program and the tests never include this.
#pragma once

#include "present_stats.h"

// How often the window was presented and how long that took, since the window was opened.
PresentStats windowPresentStats();

// Presents the window now, whether or not anything changed: for the benchmark, to measure what a
// present costs the process (some of it on the graphics driver's own threads).
void windowPresentNow();

// Hands the window a press of Enter as if it had been typed into it, from any thread: for the
// benchmark, to measure how soon a key typed at a waiting cursor is seen.
void windowTypeEnter();
