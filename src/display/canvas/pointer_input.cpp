// The page's pointer (a mouse, a finger, a pen; web/page.js maps its positions to the screen's
// pixels) handed to the kit's pointer core, which types the program's own keys for it; and what
// the page shows of the cursor: where it blinks, for the loupe, and which corner it chooses.
#include <emscripten.h>

#include "../pointer.h"
#include "../web_page.h"

EM_JS(void, pagePointerArrived, (), { Module.mandexPage.pointerArrived(); });

void wakeForPointer() { pagePointerArrived(); }

extern "C" {

// A pointer's press (kind 0), move (1) or release (2) at screen pixel (x, y); a press that
// wanders at most `slop` screen pixels is a tap. A press takes over from a link's keys still
// waiting, as a typed key does.
EMSCRIPTEN_KEEPALIVE void mandex_pointer(int kind, int x, int y, int slop) {
    switch (kind) {
    case 0:
        dropLinkKeys();
        pointerPress(x, y, slop);
        break;
    case 1: pointerMove(x, y); break;
    case 2: pointerRelease(x, y); break;
    default: return;
    }
    if (pointerPending()) wakeForPointer();
}

// Where the program's cursor blinks (-1 for both while it waits at none), and which corner it
// chooses there (1 or 2).
EMSCRIPTEN_KEEPALIVE int mandex_cursor_x() {
    int x, y;
    return cursorShown(x, y) ? x : -1;
}
EMSCRIPTEN_KEEPALIVE int mandex_cursor_y() {
    int x, y;
    return cursorShown(x, y) ? y : -1;
}
EMSCRIPTEN_KEEPALIVE int mandex_cursor_corner() { return cornersFixedNow() + 1; }
}
