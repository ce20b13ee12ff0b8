// The escape-time picture: every pixel of the screen coloured by the iterations of z <- z^2 + c
// made before |z|^2 reaches 100, at most 256.
#pragma once

// Paints the current view (pmin, qmin, dp, dq) over the whole screen, column by column.
void fractal();

// Whether fractal() is drawing: its job has the render pool until the picture is complete.
extern bool pictureBeingDrawn;
// Called once the picture being drawn is complete (null: nothing waits for it), then null again.
extern void (*afterPicture)();

// The same picture, one pixel at a time in extended arithmetic: the plain loop, kept as the
// reference that the fast path is checked against.
void fractalReference();

// Iterates from (x0, y0) for the point c = p + iq; returns (n - 1) / 255 * mc for the count n.
int fractalColor(float x0, float y0, float p, float q);
