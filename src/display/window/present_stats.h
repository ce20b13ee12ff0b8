// How often the window was presented and how long that took: kept in the window's state, told
// to the benchmark (window.h).
#pragma once

struct PresentStats {
    unsigned long long presents = 0; // pictures shown
    double seconds = 0;              // time spent converting, uploading and presenting them
};
