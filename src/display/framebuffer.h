// The framebuffer that every surface draws into, and the GRAPHDUMP picture written when it is
// left.
#pragma once

#include <cstddef>
#include <cstdint>

// The screen, one colour index a pixel, kitMode's size, row y at kitPixels + y * kitStride; there
// exactly between enterScreen and leaveScreen, that is while a surface is in graphics mode.
extern uint16_t *kitPixels;
// Pixels from the start of one row to the next (screenStride of the mode's width).
extern int kitStride;

// Where pixel (x, y) is in kitPixels.
inline size_t kitPixelIndex(int x, int y) { return size_t(y) * size_t(kitStride) + size_t(x); }

// The row stride for a screen `width` pixels wide: the row padded to an odd number of 64-byte cache
// lines. The program writes the screen a column at a time; with rows a power of two long (2048
// bytes at 1024 pixels) a column's stores all fall in a few cache sets and each column evicts the
// lines the next ones write, while an odd number of lines spreads them over every set.
int screenStride(int width);

// Allocates the screen for kitMode, all pixels colour 0.
void enterScreen();
// Writes $GRAPHDUMP if set, then frees the screen. Safe to call when not entered.
void leaveScreen();

// The screen's rectangle x0..x1 by y0..y1 (inclusive) as display colours, colourOf[index] for
// each pixel, row after row into out: what a surface uploads to show what was written.
void screenRectColours(const uint32_t *colourOf, int x0, int y0, int x1, int y1, uint32_t *out);
