// A mouse or a finger as the program's own keys. The program reads only keys, so the kit types
// the ones a user would: a press away from a selection starts one (Enter), the blinking cursor is
// walked to the pointer with ten-pixel keys and arrows, and Space fixes a corner there. History,
// links and pictures then come out as they do from a keyboard.
//
// The kit knows where the cursor stands without being told, from how the program waits: at a
// cursor it reads the pixel under it (_getPixel) and then tests for a key (keyWaiting) while it
// blinks; anywhere else it reads a key without testing first.
#pragma once

#include <cstdint>
#include <vector>

#include "key_source.h"

// The keys, as read (an arrow is keyExtended and its scan code), that move the cursor from
// (x0, y0) to (x1, y1) on a screen whose largest column and row are maxX and maxY: the fewest
// keystrokes, ten-pixel keys first, then arrows. A ten-pixel key is only used where the program
// carries it out (all or nothing at the edges), and may overshoot by up to five pixels, taken
// back by arrows, where that is shorter.
std::vector<uint8_t> cursorMoveKeys(int x0, int y0, int x1, int y1, int maxX, int maxY);

// What a surface reports, in screen pixels (a position off the screen counts as its nearest
// edge). A press that wanders at most `slop` pixels before its release is a tap: it fixes a
// corner where it was pressed. One that goes further is a drag: it fixes the first corner where it
// was pressed (unless the first is fixed already) and the next where it is released, and the
// cursor follows it meanwhile. Hover moves (no press) do nothing. A second corner within the
// slop of the first is not fixed (the cursor only goes there): a double-click or a double tap
// would zoom to a picture of one colour. A press cancelled (a second finger, the system taking
// it back) types nothing more; what it typed already stays.
void pointerPress(int x, int y, int slop);
void pointerMove(int x, int y);
void pointerRelease(int x, int y);
void pointerCancel();

// Where the mouse is, pressed or not, for the surface to show between two clicks; and that it
// has left the window. Whether what pointerPreview gives changes.
bool pointerHover(int x, int y);
bool pointerLeft();

// Whether the program waits at the second corner's cursor and the mouse has moved since it was
// last walked by keys of the user's own, and where the mouse is: the surface shows the cursor and
// the selection there, ahead of the program's cursor, which the click's walk then takes there.
bool pointerPreview(int &x, int &y);

// Whether the pointer has keys to type at the program's next key test: a surface's idle wait
// ends early for it, so the cursor follows the pointer at once.
bool pointerPending();

// Whether the program waits at a blinking cursor, and where: for a loupe over it.
bool cursorShown(int &x, int &y);

// How many corners of the selection under way are fixed: 0 while the cursor chooses the first, 1
// while it chooses the second (for a surface that says which).
int cornersFixedNow();

// Whether the program waits at the second corner's cursor, and where the first corner is fixed:
// for an outline of the selection drawn over the picture (never into the screen).
bool selectionAnchor(int &x, int &y);

// How many views the program has stored to go back to ('-'), as the kit counts them from the keys
// it reads: a selection completed adds one, '-' takes one, '*' empties them. For a back end that
// says when the next zoom will be refused.
int viewsStoredNow();

// Whether the program reads a key right after one that starts a zoom, with nothing drawn between:
// it refuses the zoom (its history is full) and ends with that key. For a surface to say why.
bool zoomRefusedNow();

// The core's own: what the program does, as the kit watches it.
void noteGetPixel(int16_t x, int16_t y); // every _getPixel
void noteKeyTest();                      // every keyWaiting
void noteKeyRead(int code);              // every key readKey returns
// Types the pointer's next keys into `source` when the program waits at a cursor and nothing is
// waiting there yet; whether it typed any.
bool typePointerKeys(const KeySource *source);
