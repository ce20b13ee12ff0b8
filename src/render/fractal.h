// The escape-time renderer: every pixel of the screen coloured by the iterations of z <- z^2 + c
// made before |z|^2 reaches 100, at most 256.
#pragma once

#include <cstdint>

// Paints the current view (pmin, qmin, dp, dq) over the whole screen, column by column.
void fractal();

// The same picture, one pixel at a time in x87 extended arithmetic: the plain original, kept as
// the reference that the fast path is checked against.
void fractalReference();

// Iterates from (x0, y0) for the point c = p + iq; returns (n - 1) / 255 * mc for the count n.
int fractalColor(float x0, float y0, float p, float q);

// The plane value of column or row i: i * step + edge, with a 64-bit significand, stored as a
// float. Shared by the renderer and the zoom, so a new view's edges are exactly the values that
// the picture on screen used.
inline float planeCoord(int16_t i, float step, float edge) {
    return float((long double)i * (long double)step + (long double)edge);
}
