// The web page as the keyboard, in text mode and in graphics mode alike: the page's key presses
// (mapped by web_key_map.cpp) and the bytes of a #keys= link queue here, and the program reads
// them in order. It stands where standard input does on the desktop (the page has no other),
// so it is the kit's `standardInputKeys`; and it hands control back to the browser while it waits.
#include <deque>
#include <emscripten.h>
#include <string>

#include "../../pointer.h"
#include "../../standard_input.h"
#include "web_key_map.h"
#include "../../web_page.h"

static std::deque<int> pageKeys; // codes typed into the page, not yet read
static std::string typed;        // every code typed so far, for the page's link to this view
static bool linkWaiting = false; // the codes waiting are all a #keys= link's: a visitor's key
                                 // drops them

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

void dropLinkKeys() {
    if (!linkWaiting) return;
    typed.resize(typed.size() - pageKeys.size()); // the link holds only what was acted on
    pageKeys.clear();
    linkWaiting = false;
}

static void queueKey(int code, bool fromLink) {
    if (!fromLink) dropLinkKeys();
    linkWaiting = fromLink && (linkWaiting || pageKeys.empty());
    pageKeys.push_back(code);
    typed += char(code);
    pageKeyQueued();
}

// A visitor's key: the keyboard's, an on-screen key's, or one the kit types for the pointer.
static void queue(int code) { queueKey(code, false); }

extern "C" {

// A key press from the page's keyboard or its on-screen keys; whether it typed anything (the
// page then keeps the browser from acting on it too, scrolling for one).
EMSCRIPTEN_KEEPALIVE int mandex_press(const char *key, int shift, int ctrl, int alt) {
    uint8_t codes[2];
    const int n = dosKeyOfWebKey(key, shift, ctrl, alt, codes);
    for (int i = 0; i < n; ++i) queue(codes[i]);
    return n > 0;
}

// One byte as standard input would give it: a #keys= link's (dropped, with all the link's keys
// still waiting, when the visitor types a key) or, for the tests, a visitor's.
EMSCRIPTEN_KEEPALIVE void mandex_type(int byte, int fromLink) { queueKey(byte & 0xFF, fromLink); }

// How many keys wait to be read: the page's on-screen keys repeat only when none do, as the BIOS
// buffer of a held key does not grow while the program is busy.
EMSCRIPTEN_KEEPALIVE int mandex_keys_waiting() { return int(pageKeys.size()); }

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
    if (pageKeys.empty()) linkWaiting = false;
    return k;
}

// Shows what was drawn and lets the browser run until a key is typed or ms have passed.
// A pointer's keys end the wait too: the kit types them at the key test that follows.
static void pageIdle(int ms) {
    if (!pageKeys.empty() || pointerPending()) return;
    if (presentBeforeWaiting) presentBeforeWaiting();
    pageKeyOrTime(ms);
}

const KeySource standardInputKeys = {pageRead, pageKeyWaiting, pageIdle, queue};
