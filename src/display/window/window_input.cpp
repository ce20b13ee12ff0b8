// The window's input: what each of SDL's events was, for the loop (window_loop.cpp) to act on.
// Keys typed into the window are queued here as DOS key codes, and the pointer's presses and
// moves handed to the kit's pointer (pointer.h); input calls nothing of the loop's.
#include <algorithm>
#include <SDL.h>
#include <cstdint>

#include "../pointer.h"
#include "sdl_api.h"
#include "sdl_keys.h"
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

// How far a click may wander and still be a click: a few of the window's pixels, in the screen's.
static int tapSlop() {
    float sx = 1, sy = 1;
    if (win.renderer) sdl.SDL_RenderGetScale(win.renderer, &sx, &sy);
    return std::max(1, int(4 / std::max(0.01f, std::min(sx, sy))));
}

// What `e` was, once its keys are queued and its pointer's moves told.
static WindowEvent handleEvent(const SDL_Event &e) {
    switch (e.type) {
    case SDL_QUIT: return WindowEvent::closed;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return WindowEvent::closed;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) return WindowEvent::exposed;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) return WindowEvent::resized;
        if (e.window.event == SDL_WINDOWEVENT_LEAVE && pointerLeft()) return WindowEvent::overlay;
        return WindowEvent::other;
    case SDL_KEYDOWN: {
        const SDL_Keysym &k = e.key.keysym;
        if (k.scancode == SDL_SCANCODE_PRINTSCREEN)
            return e.key.repeat         ? WindowEvent::other
                   : k.mod & KMOD_SHIFT ? WindowEvent::poster
                                        : WindowEvent::printScreen;
        if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT))
            return e.key.repeat ? WindowEvent::other : WindowEvent::fullScreen;
        // SDL queues a key's text right behind its key-down. Its own NumLock state can be wrong
        // (it guesses it at start), so whether a keypad key typed a digit is seen from that.
        SDL_Event next;
        const bool typedText =
            sdl.SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
            next.type == SDL_TEXTINPUT;
        uint8_t codes[2];
        int n = dosKeyOfSdl(k, typedText, codes);
        for (int i = 0; i < n; ++i) win.keyQueue.push_back(codes[i]);
        return WindowEvent::key;
    }
    case SDL_TEXTINPUT: queueText(e.text.text); return WindowEvent::key;
    // The mouse (and a touch screen, which SDL also reports as one) chooses corners through the
    // program's keys; SDL gives its positions in the screen's own pixels (the logical size).
    // Between two clicks the overlay shows the cursor where the mouse is (nothing is typed).
    case SDL_MOUSEBUTTONDOWN: {
        if (e.button.button != SDL_BUTTON_LEFT) return WindowEvent::pointer;
        const bool moved = pointerHover(e.button.x, e.button.y);
        pointerPress(e.button.x, e.button.y, tapSlop());
        return moved ? WindowEvent::overlay : WindowEvent::pointer;
    }
    case SDL_MOUSEMOTION:
        pointerMove(e.motion.x, e.motion.y);
        return pointerHover(e.motion.x, e.motion.y) ? WindowEvent::overlay : WindowEvent::pointer;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) pointerRelease(e.button.x, e.button.y);
        return WindowEvent::pointer;
    // A second finger on a touch screen is a gesture, not a drag of the first: its press is
    // cancelled.
    case SDL_FINGERDOWN:
        if (sdl.SDL_GetNumTouchFingers(e.tfinger.touchId) > 1) pointerCancel();
        return WindowEvent::pointer;
    default: return WindowEvent::other;
    }
}

WindowEvent takeEvent() {
    SDL_Event e;
    return sdl.SDL_PollEvent(&e) ? handleEvent(e) : WindowEvent::none;
}
