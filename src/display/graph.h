// The graphics kit as the program sees it: load a driver by name, then reach the loaded mode
// through the driver table `graphSys`. Nothing here knows SDL, termios or libpng.
#pragma once

#include <cstdint>

// One loaded display mode. The program calls through these pointers and reads the three fields
// after `_initGraphics`; the kit fills the table in `loadGraphDriver`.
struct GraphDrv {
    int (*_initGraphics)();                                   // enter graphics mode; result ignored
    void (*_deInitGraphics)();                                // back to text mode (and GRAPHDUMP)
    uint16_t (*_getPixel)(int16_t x, int16_t y);              // colour index last written there
    void (*_putPixel)(int16_t x, int16_t y, uint16_t colour); // unchecked: 0..outMaxX, 0..outMaxY
    int16_t outMaxX;                                          // largest column
    int16_t outMaxY;                                          // largest row
    uint16_t maxColour;                                       // largest colour index
};

// Draws off screen, whatever surface the driver file names: a run that shows nothing (a poster's).
// Call before loadGraphDriver.
void drawOffScreen();

// Calls `then` once, right after the program has left graphics mode (_deInitGraphics), unless a
// signal is ending the process: where a poster's run draws its poster.
void afterGraphics(void (*then)());

// The loaded driver's table; valid once loadGraphDriver has returned 0.
extern GraphDrv *graphSys;

// Finds the driver file `name` (as given, then in $GRAPHDRIVERS, beside the executable, then in the
// installed share directory), checks it and its surface. Returns 0 on success; otherwise nonzero,
// with one line on standard error saying which file and why.
int loadGraphDriver(const char *name);
