// The renderer as the program uses it: escape counts for a column (escape.h), one step of the
// plain loop in extended arithmetic (exact_step.h), the pool of render threads (workers.h) and
// their wait and wake (wait_word.h), and the plane value of a column or row. The one renderer
// header that the explorer includes.
#pragma once

#include <cstdint>

#include "escape.h"
#include "exact_step.h"
#include "wait_word.h"
#include "workers.h"

// The plane value of column or row i: i * step + edge, with a 64-bit significand, stored as a
// float. Shared by the picture and the zoom, so a new view's edges are exactly the values that
// the picture on screen used.
template <class E = Extended> inline float planeCoord(int16_t i, float step, float edge) {
    return float(E(i) * E(step) + E(edge));
}

// The step from one column (or row) to the next of a view from min to max whose last column is
// `largest`: dividing by it, not by largest + 1, puts min exactly on column 0.
template <class E = Extended> inline float planeStep(float min, float max, int16_t largest) {
    return float((E(max) - E(min)) / E(largest));
}
