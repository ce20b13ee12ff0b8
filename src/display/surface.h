// The surfaces built into the kit, each a const table filled in once at the end of its file; a
// driver file only picks one by name and gives it a mode.
#pragma once

#include <string>

#include "graph.h"
#include "keyboard.h"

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

// The surfaces this build has (the test build has no window), in surfaces_*.cpp.
extern const Surface *const kitSurfaces[];
extern const int kitSurfaceCount;

// The loaded driver's surface; null before a driver is loaded.
extern const Surface *kitSurface;
