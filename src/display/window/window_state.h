// Inside the window surface: all of its state, in one struct, and the steps its files share
// (window.cpp holds its table and writes, window_loop.cpp opens, presents and waits,
// window_input.cpp says what each event was, window_overlay.cpp draws over the picture,
// window_print_screen.cpp saves the screen, window_title.cpp writes the title, window_probe.cpp
// looks for a display, window_message.cpp shows the message window, display_fd.cpp finds the
// display connection). Only those files include this.
#pragma once

#include <SDL.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "../key_source.h"
#include "present_stats.h"
#include "sdl_api.h"

static constexpr Uint64 framePeriodMs = 16; // about 60 pictures a second

struct WindowState {
    SDL_Window *window = nullptr;     // open between _initGraphics and _deInitGraphics
    SDL_Renderer *renderer = nullptr; // scales the mode to the window, keeping its aspect
    SDL_Texture *texture = nullptr;   // ARGB copy of the framebuffer, uploaded to present
    std::vector<Uint32> argbOfIndex;  // palette as ARGB, for every 16-bit index
    std::vector<Uint32> argbRect;     // the changed part of the framebuffer, in ARGB
    // The columns written since the last upload, a flag each; an upload takes each run of them
    // whole, top to bottom. A write sets its column's flag only when it is not the column the
    // last write marked (markedColumn), so that a column's pixels, written one after another,
    // cost one compare each beyond their store.
    std::vector<uint8_t> columnWritten;
    // The column whose flag is set and for which a write needs nothing more than its store; -1
    // whenever the next write must take the slow path (writeLooks): a column not marked yet, an
    // upload just taken, pixels read that a write elsewhere forgets, or the clock due. The clock
    // thread sets it to -1 too.
    std::atomic<int> markedColumn{-1};
    bool exposed = false;                // to present though no pixel changed (exposed, resized)
    Uint64 lastPresentMs = 0;            // when the framebuffer was last shown
    Uint64 presentGapMs = framePeriodMs; // the least time between presents while drawing
    PresentStats presentStats;           // for the benchmark: what presenting costs
    // Set by the window's clock thread a clock look's period after the program last looked, and
    // cleared when it looks again: a key test or a write's slow path reads it, and looks at the
    // clock only then.
    std::atomic<bool> lookAtClock{false};
    std::deque<int> keyQueue;  // keys typed into the window, not yet read
    bool wasMaximised = false; // SDL comes back from full screen at the plain size
    // Pixels read since the last write anywhere else, with the colours read: a blinking cursor and
    // its anchor are read before they blink, so a screenshot shows them in their true colours.
    std::vector<uint8_t> pixelRead;                      // per pixel: in pixelsRead
    std::vector<std::pair<size_t, uint16_t>> pixelsRead; // where, and the colour read
    Uint64 titleResetMs = 0; // when a message's time in the title is up (0: none is timed)
    float devicePixelMm = 25.4f / 96; // the size of one of the display's pixels
    int displayFd = -1; // the display connection, polled while waiting (-1: not known)
    int typedFd = -1;   // an eventfd that windowTypeEnter wakes the wait with
};

// The window's state, the one instance (window.cpp). Hidden: its files reach it at a fixed
// offset, as they did the file-static variables it gathers, with no lookup on the write path.
[[gnu::visibility("hidden")]] extern WindowState win;

// Whether a display a user can see is there, SDL's video started on it (window_probe.cpp).
bool windowProbe(std::string &why);

// Opening, closing, presenting and waiting (window_loop.cpp).
int windowInit();
void windowDeInit();
void present();
void presentWhenDue(); // the clock check of tick(); also where a write sees a caught signal
bool needsPresent();   // whether a pixel was written, or the window exposed, since the last present

// Called on every key test and from a write's slow path; looks at the clock only now and then.
// The load is ordered after the write's store to markedColumn, as the clock thread's stores are
// the other way round: a write sees the clock due, or its column's next write takes the slow path.
inline void tick() {
    if (win.lookAtClock.load()) presentWhenDue();
}

// The descriptor of the window's display connection; -1 where the video driver has none known
// (display_fd.cpp).
int displayDescriptor(SDL_Window *window);

extern const KeySource windowKeys; // the keys typed into the window, read as they come
void pumpEvents();                 // SDL's events taken, and acted on

// What one of SDL's events was (window_input.cpp): keys are queued in keyQueue and the pointer's
// presses and moves handed to the kit's pointer there; the rest is for the loop to act on.
enum class WindowEvent {
    none,        // no event waiting
    closed,      // the window closed, or the desktop asked the program to quit
    exposed,     // shown again: to present
    resized,     // a new size: to present, scaled anew
    key,         // a key typed, queued
    pointer,     // a press, move or release of the pointer, or a gesture cancelling it
    overlay,     // the mouse moved where the overlay shows it (between two clicks): to present
    printScreen, // Print Screen pressed, the kit's key: to save the screen
    poster,      // Shift+Print Screen: to save a poster of the view
    fullScreen,  // Alt+Enter, the window's key: to toggle full screen
    other,       // nothing the window or the program acts on
};
WindowEvent takeEvent(); // the next event, or none

// Draws what the window shows over the picture while the program waits at a cursor: a cross
// around it, the selection's outline, the loupe (window_overlay.cpp).
void drawOverlay();

// Print Screen, and with Shift a poster (window_print_screen.cpp).
void saveScreen(bool poster);

// The title (window_title.cpp): the view's numbers or the selection's, where they changed (and
// a refused zoom's words, where they are due, to the end); a message over them for forMs (0:
// until the next message); what stands again once a message's time is up; and the refused zoom's
// words for the message box after it, empty until then.
void sayViewInTitle();
void messageInTitle(const std::string &text, Uint64 forMs);
void resetTitleWhenDue();
std::string refusalNote();

// The message window (window_message.cpp).
bool showTextWindow(const std::string &text);

