// The surfaces built into the kit, each a const table filled in once at the end of its file; a
// driver file only picks one by name and gives it a mode.
#pragma once

#include <string>

#include "graph.h"
#include "key_source.h" // the type alone

struct Surface {
    const char *name;
    bool (*probe)(std::string &why); // can it be used now (a window needs a display)? null: always
    GraphDrv table;                  // its operations; the mode's fields are filled in on load
    // Its own keys, read instead of standard input's while it is in graphics mode, and after it
    // has left it for as long as `waiting` says keys typed into it are left; null: it has none.
    const KeySource *keys;
    // Shows a text printed in text mode that nobody would see on standard output; true once
    // answered, false where it cannot be shown. Null: this surface has no way to show one.
    bool (*showText)(const std::string &text);
};

// Every surface a build of the kit may have, by the name a driver file's `surface` line gives
// it; whether this build has the one named is checked when the driver is loaded.
inline constexpr const char *surfaceNames[] = {"window", "terminal", "offscreen", "canvas"};

// How many of its pixel writes and key tests a surface that shows the screen by itself, with no
// clock thread of its own (the window has one), lets go by between looks at the clock: it keeps
// the write path a store and a count.
// Prime, so that the blinking cursor (a key test and one or two writes a colour, colours cycling
// in 2^k steps) is not caught at the same colour each time.
inline constexpr unsigned callsPerClockCheck = 1021;

// The surfaces this build has, a table of its platform's: platform/posix/surfaces_all.cpp for
// mandex (the window, the terminal and the off-screen buffer), platform/posix/surfaces_offscreen.cpp
// for the tests and the fuzzers, platform/web/surfaces_web.cpp for the page (the canvas).
extern const Surface *const kitSurfaces[];
extern const int kitSurfaceCount;
