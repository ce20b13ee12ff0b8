// The explorer's state: the view, its steps, the screen extent and the view history. All of it is
// global, exists once and lives for the whole run, as in the DOS program.
#pragma once

#include <cstdint>

// A view of the plane: p runs left to right, q top to bottom (row 0 shows qmin).
struct planeRect {
    float pmin, qmin, pmax, qmax;
};

// A screen position: column, then row.
struct pOnScreen {
    int16_t x, y;
};

// How many views the history holds: a zoom beyond them is refused. The web build writes it into
// the page's texts (cmake/web.cmake reads this line).
constexpr int historySize = 32;

extern float pmin;                  // p of column 0
extern float qmin;                  // q of row 0, the top row
extern float pmax;                  // right edge: p of column mx, up to the rounding of dp
extern float qmax;                  // bottom edge: q of row my, up to the rounding of dq
extern float dp;                    // plane step from one column to the next
extern float dq;                    // plane step from one row to the next
extern int16_t mx;                  // largest column number
extern int16_t my;                  // largest row number
extern int16_t mc;                  // largest colour index
extern planeRect poss[historySize]; // view history, oldest first
extern int16_t posp;                // number of views in poss

// Makes the start view the view: -2.3333333 .. 1.0 by -1.25 .. 1.25.
void setStartView();

// Acts on the command line: none, the explorer; a poster's, set up for it; else says why not and
// exits 2.
void commandLine(int argc, char **argv);

// Opens the display and fills mx, my and mc; on failure says so, waits for a key and exits 1.
void graphInit();

// Lets the user pick a rectangle with two cursors, pushes the current view and makes the
// rectangle the view; or ends the process (Esc, or a full history).
void newCoor();

// Blinks a cursor from r (and the anchor a with it when `is` is nonzero) and moves it by keys
// until Space; returns where it stopped. Esc ends the process.
pOnScreen chPoint(pOnScreen r, int is, pOnScreen a);
