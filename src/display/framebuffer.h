// The framebuffer that every surface draws into, and the GRAPHDUMP picture written when it is
// left.
#pragma once

#include <cstdint>

// The screen, one colour index a pixel, row after row, kitMode's size; there exactly between
// enterScreen and leaveScreen, that is while a surface is in graphics mode.
extern uint16_t *kitPixels;

// Allocates the screen for kitMode, all pixels colour 0.
void enterScreen();
// Writes $GRAPHDUMP if set, then frees the screen. Safe to call when not entered.
void leaveScreen();

// The screen's rectangle x0..x1 by y0..y1 (inclusive) as display colours, colourOf[index] for
// each pixel, row after row into out: what a surface uploads to show what was written.
void screenRectColours(const uint32_t *colourOf, int x0, int y0, int x1, int y1, uint32_t *out);
