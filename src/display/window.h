// What the window surface tells about itself, for the benchmark and the window tests.
#pragma once

// How often the window was presented and how long that took, since the window was opened.
struct PresentStats {
    unsigned long long presents = 0; // pictures shown
    double seconds = 0;              // time spent converting, uploading and presenting them
};
PresentStats windowPresentStats();

// Presents the window now, whether or not anything changed: for the benchmark, to measure what a
// present costs the process (some of it on the graphics driver's own threads).
void windowPresentNow();
