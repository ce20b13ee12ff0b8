// The window's input: SDL's events handled, keys typed into the window queued as DOS key codes
// and read through the window's key source, and Alt+Enter, which toggles full screen and never
// reaches the program.
#include <algorithm>
#include <SDL.h>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "../key_source.h"
#include "../pointer.h"
#include "sdl_api.h"
#include "sdl_keys.h"
#include "../signals.h"
#include "window_state.h"

// Printable characters, UTF-8 from SDL; those of Latin-1 become their code.
static void queueText(const char *text) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    while (*s) {
        unsigned cp = *s++;
        if (cp >= 0xC0 && cp < 0xE0 && (*s & 0xC0) == 0x80)
            cp = (cp & 0x1F) << 6 | (*s++ & 0x3F);
        else if (cp >= 0x80) {
            while ((*s & 0xC0) == 0x80) ++s; // beyond Latin-1: no DOS code for it
            continue;
        }
        if (cp >= 32 && cp != 127 && cp < 256) win.keyQueue.push_back(int(cp));
    }
}

static void toggleFullScreen() {
    const Uint32 flags = sdl.SDL_GetWindowFlags(win.window);
    if (flags & SDL_WINDOW_FULLSCREEN) {
        sdl.SDL_SetWindowFullscreen(win.window, 0);
        if (win.wasMaximised) sdl.SDL_MaximizeWindow(win.window);
    } else {
        win.wasMaximised = flags & SDL_WINDOW_MAXIMIZED;
        sdl.SDL_SetWindowFullscreen(win.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    win.exposed = true;
}

// How far a click may wander and still be a click: a few of the window's pixels, in the screen's.
static int tapSlop() {
    float sx = 1, sy = 1;
    if (win.renderer) sdl.SDL_RenderGetScale(win.renderer, &sx, &sy);
    return std::max(1, int(4 / std::max(0.01f, std::min(sx, sy))));
}

static void handleEvent(const SDL_Event &e) {
    switch (e.type) {
    case SDL_QUIT:
        windowDeInit(); // closing the window is Esc: graphics mode left, status 0
        std::exit(0);
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            windowDeInit();
            std::exit(0);
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            win.exposed = true;
        break;
    case SDL_KEYDOWN: {
        const SDL_Keysym &k = e.key.keysym;
        if (k.scancode == SDL_SCANCODE_PRINTSCREEN) {
            if (!e.key.repeat) saveScreen(k.mod & KMOD_SHIFT); // the kit's key, as the BIOS's
            break;
        }
        if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
            if (!e.key.repeat) toggleFullScreen(); // the window's key; the program never sees it
            break;
        }
        // SDL queues a key's text right behind its key-down. Its own NumLock state can be wrong
        // (it guesses it at start), so whether a keypad key typed a digit is seen from that.
        SDL_Event next;
        const bool typedText =
            sdl.SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
            next.type == SDL_TEXTINPUT;
        uint8_t codes[2];
        int n = dosKeyOfSdl(k, typedText, codes);
        for (int i = 0; i < n; ++i) win.keyQueue.push_back(codes[i]);
        break;
    }
    case SDL_TEXTINPUT: queueText(e.text.text); break;
    // The mouse (and a touch screen, which SDL also reports as one) chooses corners through the
    // program's keys; SDL gives its positions in the screen's own pixels (the logical size).
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) pointerPress(e.button.x, e.button.y, tapSlop());
        break;
    case SDL_MOUSEMOTION: pointerMove(e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) pointerRelease(e.button.x, e.button.y);
        break;
    // A second finger on a touch screen is a gesture, not a drag of the first: its press is
    // cancelled.
    case SDL_FINGERDOWN:
        if (sdl.SDL_GetNumTouchFingers(e.tfinger.touchId) > 1) pointerCancel();
        break;
    default: break;
    }
}

void pumpEvents() {
    SDL_Event e;
    while (sdl.SDL_PollEvent(&e)) handleEvent(e);
    resetTitleWhenDue();
}

// Sleeps until the display connection has something to read, a signal has come (the signal
// thread writes its pipe and never calls SDL), windowTypeEnter has pushed a key, or timeoutMs
// (-1: no end) has passed. SDL's own wait is not used: it wakes itself by sending an event to the
// window over a second connection, and a window destroyed meanwhile makes Xlib end the process.
static void sleepUntilInput(int timeoutMs) {
    struct pollfd fds[3];
    nfds_t n = 0;
    for (int fd : {kitSignalWakeFd, win.displayFd, win.typedFd})
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    // A video driver whose connection is not known is looked at every 10 ms.
    if (win.displayFd < 0 && (timeoutMs < 0 || timeoutMs > 10)) timeoutMs = 10;
    while (poll(fds, n, timeoutMs) < 0 && errno == EINTR) {
    }
    if (win.typedFd >= 0 && fds[n - 1].revents) {
        uint64_t count;
        if (read(win.typedFd, &count, sizeof count) < 0) {
        } // nothing was pending after all
    }
}

// Presents what was drawn and handles the window's events until a key is typed into it, or
// until `until` (SDL's ticks; 0: no end) has come; a wait with an end also ends when the pointer
// has keys for the program's next key test. SDL's events are taken first and the connection is
// polled only then, when Xlib holds none read ahead: presenting can read some, so the events are
// taken again after it.
static void waitForWindowKey(Uint64 until) {
    for (;;) {
        pumpEvents();
        checkCaughtSignal();
        if (!win.keyQueue.empty() || (until && pointerPending())) return;
        if (needsPresent()) {
            present();
            continue;
        }
        const Uint64 now = sdl.SDL_GetTicks64();
        if (until && now >= until) return;
        // While the title tells of a saved picture, wake up to put it back.
        int timeoutMs = until ? int(until - now) : -1;
        if (win.titleResetMs) timeoutMs = timeoutMs < 0 ? 250 : std::min(timeoutMs, 250);
        sleepUntilInput(timeoutMs);
    }
}

// While the window is open, waits for a key typed into it. Once it has closed, the kit reads
// from here only while keys typed before are left.
static int windowReadKey() {
    if (win.window) {
        sayViewInTitle();
        pumpEvents();
        waitForWindowKey(0);
    }
    assert(!win.keyQueue.empty() && "a closed window's keys are read only while some are left: "
                                    "read them through readKey, which chooses the source");
    int k = win.keyQueue.front();
    win.keyQueue.pop_front();
    return k;
}

// Whether a key typed into the window is there; while it is open, also the write path's tick, so
// that a program that only tests for keys still sees its picture presented.
static bool windowKeyWaiting() {
    if (!win.keyQueue.empty()) return true;
    if (!win.window) return false;
    tick();
    return !win.keyQueue.empty();
}

// Shows what was drawn (the cursor's new colour) and waits up to ms for a key.
static void windowIdle(int ms) {
    if (!win.window) return;
    sayViewInTitle(); // the selection's numbers follow the cursor
    waitForWindowKey(sdl.SDL_GetTicks64() + Uint64(ms));
}

static void windowType(int code) { win.keyQueue.push_back(code); }

const KeySource windowKeys = {windowReadKey, windowKeyWaiting, windowIdle, windowType};
