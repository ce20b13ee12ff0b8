// What the kit's web files share with the page (web/page.js) they run in: handing control back
// to the browser, and the key queue that the page fills. Only the web build has these.
#pragma once

// Lets the browser run (events, painting) and comes back as soon as it has: called at least once a
// frame while the program computes or blinks its cursor, so that the page never freezes.
void yieldToPage();

// Waits until a key has been typed into the page (or ends at once when one is queued).
void waitForPageKey();

// Whether a key typed into the page is waiting to be read.
bool pageKeyWaiting();

// Presents the screen, if a surface shows one: before the program waits for the page.
extern void (*presentBeforeWaiting)();

// Drops the keys of a #keys= link that are still waiting (and from the typed record): a visitor's
// key or press takes over from the link.
void dropLinkKeys();

// Ends the blinking cursor's wait early: the pointer has keys for the next key test.
void wakeForPointer();
