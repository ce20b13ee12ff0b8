// The escape-time renderer: every pixel of the screen coloured by the iterations of z <- z^2 + c
// made before |z|^2 reaches 100, at most 256.
#pragma once

#include <cstdint>

#include "extended.h"

// Paints the current view (pmin, qmin, dp, dq) over the whole screen, column by column.
void fractal();

// The same picture, one pixel at a time in extended arithmetic: the plain loop, kept as the
// reference that the fast path is checked against.
void fractalReference();

// Iterates from (x0, y0) for the point c = p + iq; returns (n - 1) / 255 * mc for the count n.
int fractalColor(float x0, float y0, float p, float q);

// The plane value of column or row i: i * step + edge, with a 64-bit significand, stored as a
// float. Shared by the renderer and the zoom, so a new view's edges are exactly the values that
// the picture on screen used.
template <class E = Extended> inline float planeCoord(int16_t i, float step, float edge) {
    return float(E(i) * E(step) + E(edge));
}

// The step from one column (or row) to the next of a view from min to max whose last column is
// `largest`: dividing by it, not by largest + 1, puts min exactly on column 0.
template <class E = Extended> inline float planeStep(float min, float max, int16_t largest) {
    return float((E(max) - E(min)) / E(largest));
}
