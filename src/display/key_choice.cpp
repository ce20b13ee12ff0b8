// Where the next key comes from, as the kit chooses it: a source plugged in, the loaded surface's
// own keys, or standard input. The key read and test (keyboard.cpp) and the pointer (pointer.cpp)
// ask it, and the binding of a surface (loaded_driver.cpp) tells it the surface's keys; it asks
// none of them.
#include "framebuffer.h"
#include "key_choice.h"
#include "standard_input.h"

static const KeySource *plugged = nullptr;     // a source plugged in with useKeySource, read first
static const KeySource *surfaceKeys = nullptr; // the loaded surface's own keys, if it has any

// The loaded surface's own keys while its framebuffer is there (in graphics mode), and after it
// has left graphics mode for as many keys as were typed into it before: like the BIOS's type-ahead
// buffer, they are read, in order, before standard input's. Called at every key test, so it only
// looks at pointers until the surface has closed.
const KeySource *kitKeySource() {
    if (plugged) return plugged;
    if (surfaceKeys && (kitPixels || surfaceKeys->waiting())) return surfaceKeys;
    return &standardInputKeys;
}

void useKeySource(const KeySource *source) { plugged = source; }

void useSurfaceKeys(const KeySource *keys) { surfaceKeys = keys; }
