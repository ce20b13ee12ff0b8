// Which source the kit reads keys from: the loaded surface's own, standard input's, or one a test
// plugs in.
#pragma once

#include "key_source.h"

// The source the next key read comes from, as the kit chooses it (below).
const KeySource *kitKeySource();

// The kit chooses the source by itself: the loaded surface's own keys while it is in graphics
// mode or still holds keys typed into it, standard input otherwise. A source plugged in here is
// read instead, whatever the surface (tests plug in scripts); null gives the choice back to the
// kit.
void useKeySource(const KeySource *source);

// The loaded surface's own keys (null: it has none), as bindSurface (loaded_driver.h) tells.
void useSurfaceKeys(const KeySource *keys);
