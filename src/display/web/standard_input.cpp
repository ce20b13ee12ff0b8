// The web page as the keyboard, in text mode and in graphics mode alike: the page's key presses
// (mapped by web_key_map.cpp) and the bytes of a #keys= link queue here, and the program reads
// them in order. It stands where standard input does on the desktop (the page has no other),
// so it is the kit's `standardInputKeys`; and it hands control back to the browser while it waits.
#include <deque>
#include <emscripten.h>
#include <string>

#include "../standard_input.h"
#include "web_key_map.h"
#include "web_page.h"

static std::deque<int> pageKeys; // codes typed into the page, not yet read
static std::string typed;        // every code typed so far, for the page's link to this view

void (*presentBeforeWaiting)() = nullptr;

EM_ASYNC_JS(void, pageTurn, (), { await Module.mandexPage.nextTurn(); });
EM_ASYNC_JS(void, pageKeyArrival, (), { await Module.mandexPage.keyArrival(); });
EM_ASYNC_JS(void, pageKeyOrTime, (int ms), { await Module.mandexPage.keyOrTime(ms); });
EM_JS(void, pageKeyQueued, (), { Module.mandexPage.keyQueued(); });

void yieldToPage() { pageTurn(); }

bool pageKeyWaiting() { return !pageKeys.empty(); }

void waitForPageKey() {
    while (pageKeys.empty()) {
        if (presentBeforeWaiting) presentBeforeWaiting();
        pageKeyArrival();
    }
}

static void queue(int code) {
    pageKeys.push_back(code);
    typed += char(code);
    pageKeyQueued();
}

extern "C" {

// A key press from the page's keyboard or its on-screen keys; whether it typed anything (the
// page then keeps the browser from acting on it too, scrolling for one).
EMSCRIPTEN_KEEPALIVE int mandex_press(const char *key, int shift, int ctrl, int alt) {
    uint8_t codes[2];
    const int n = dosKeyOfWebKey(key, shift, ctrl, alt, codes);
    for (int i = 0; i < n; ++i) queue(codes[i]);
    return n > 0;
}

// One byte as standard input would give it (the keys of a #keys= link).
EMSCRIPTEN_KEEPALIVE void mandex_type(int byte) { queue(byte & 0xFF); }

// A small buffer for the page to hand a string over in (a key's name, a file's path): it calls
// the exports directly, since emscripten's ccall, while the program waits for the page, would
// hand back a promise of the program's end instead of the call's result.
EMSCRIPTEN_KEEPALIVE char *mandex_string_buffer() {
    static char buffer[64];
    return buffer;
}

// The bytes typed so far, for the page's link to the view.
EMSCRIPTEN_KEEPALIVE const char *mandex_typed() { return typed.c_str(); }
EMSCRIPTEN_KEEPALIVE int mandex_typed_length() { return int(typed.size()); }
}

static int pageRead() {
    waitForPageKey();
    const int k = pageKeys.front();
    pageKeys.pop_front();
    return k;
}

// Shows what was drawn and lets the browser run until a key is typed or ms have passed.
static void pageIdle(int ms) {
    if (!pageKeys.empty()) return;
    if (presentBeforeWaiting) presentBeforeWaiting();
    pageKeyOrTime(ms);
}

const KeySource standardInputKeys = {pageRead, pageKeyWaiting, pageIdle, queue};
