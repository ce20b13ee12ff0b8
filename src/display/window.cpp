// The window surface: the framebuffer shown in an SDL window, keys from that window.
// Writes reach the screen without any call from the program: the kit presents at most about 60
// times a second, from _putPixel and the key-waiting test (a counter, then a clock check) and
// while a key read waits on SDL's events. The picture keeps its 4 : 3 shape in any window size,
// scaled nearest-neighbour with black bars; Alt+Enter toggles full screen. Print Screen saves the
// screen in the user's pictures directory: like a PC's BIOS, the kit takes that key, and the
// program never sees it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <cstdlib>
#include <deque>
#include <vector>

#include "density.h"
#include "kit.h"
#include "keyboard.h"
#include "palette.h"
#include "sdl_api.h"
#include "screenshot.h"
#include "sdl_keys.h"
#include "terminal.h"
#include "window.h"

static constexpr Uint64 framePeriodMs = 16; // about 60 pictures a second
// Keeps the write path a store and a count. Prime, so that the blinking cursor (a key test and one
// or two writes a colour, colours cycling in 2^k steps) is not caught at the same colour each time.
static constexpr unsigned callsPerClockCheck = 1021;

static SDL_Window *window = nullptr;     // open between _initGraphics and _deInitGraphics
static SDL_Renderer *renderer = nullptr; // scales the mode to the window, keeping its aspect
static SDL_Texture *texture = nullptr;   // ARGB copy of the framebuffer, uploaded to present
static std::vector<Uint32> argbOfIndex;  // palette as ARGB, for every 16-bit index
static std::vector<Uint32> argbRect;     // the changed part of the framebuffer, in ARGB
static std::deque<int> windowKeyQueue;   // keys typed into the window, not yet read
// The rectangle of pixels written since the last upload (none while dirtyX1 < dirtyX0).
static int dirtyX0, dirtyY0, dirtyX1, dirtyY1;
static bool exposed = false;                // to present though no pixel changed (exposed, resized)
static Uint64 lastPresentMs = 0;            // when the framebuffer was last shown
static Uint64 presentGapMs = framePeriodMs; // the least time between presents while drawing
static unsigned callsSinceClockCheck = 0;
static PresentStats presentStats; // for the benchmark: what presenting costs
// Pixels read since the last write anywhere else, with the colours read: a blinking cursor and
// its anchor are read before they blink, so a screenshot shows them in their true colours.
static std::vector<uint8_t> pixelRead;                      // per pixel: in pixelsRead
static std::vector<std::pair<size_t, uint16_t>> pixelsRead; // where, and the colour read
static constexpr Uint64 titleMessageMs = 4000; // how long the title says where a picture went
static Uint64 titleResetMs = 0;                // when the title becomes "mandex" again (0: it is)

static void windowDeInit();

static void clearDirty() {
    dirtyX0 = dirtyY0 = 1 << 30;
    dirtyX1 = dirtyY1 = -1;
}

static bool needsPresent() { return exposed || dirtyX1 >= dirtyX0; }

// Uploads only the pixels written since the last present: while a picture grows, that is the
// columns drawn since; while a cursor blinks, one or two pixels.
static void present() {
    const Uint64 t0 = sdl.SDL_GetPerformanceCounter();
    if (dirtyX1 >= dirtyX0) {
        const int w = dirtyX1 - dirtyX0 + 1, h = dirtyY1 - dirtyY0 + 1;
        argbRect.resize(size_t(w) * size_t(h));
        Uint32 *out = argbRect.data();
        for (int y = dirtyY0; y <= dirtyY1; ++y) {
            const uint16_t *row = kitPixels + size_t(y) * size_t(kitMode.width);
            for (int x = dirtyX0; x <= dirtyX1; ++x) *out++ = argbOfIndex[row[x]];
        }
        const SDL_Rect rect = {dirtyX0, dirtyY0, w, h};
        sdl.SDL_UpdateTexture(texture, &rect, argbRect.data(), w * int(sizeof(Uint32)));
        clearDirty();
    }
    sdl.SDL_RenderClear(renderer);
    sdl.SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    sdl.SDL_RenderPresent(renderer);
    exposed = false;
    lastPresentMs = sdl.SDL_GetTicks64();
    const double seconds =
        double(sdl.SDL_GetPerformanceCounter() - t0) / double(sdl.SDL_GetPerformanceFrequency());
    presentStats.presents++;
    presentStats.seconds += seconds;
    // Where presenting is slow (a software X server, a remote display), show fewer pictures a
    // second rather than hold up the drawing: at most a fifth of the time goes into presenting.
    presentGapMs = std::max(framePeriodMs, Uint64(seconds * 4e3));
}

PresentStats windowPresentStats() { return presentStats; }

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
        if (cp >= 32 && cp != 127 && cp < 256) windowKeyQueue.push_back(int(cp));
    }
}

static void toggleFullScreen() {
    static bool wasMaximised = false; // SDL comes back from full screen at the plain size
    const Uint32 flags = sdl.SDL_GetWindowFlags(window);
    if (flags & SDL_WINDOW_FULLSCREEN) {
        sdl.SDL_SetWindowFullscreen(window, 0);
        if (wasMaximised) sdl.SDL_MaximizeWindow(window);
    } else {
        wasMaximised = flags & SDL_WINDOW_MAXIMIZED;
        sdl.SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    exposed = true;
}

// Print Screen: the screen as it stands, the cursor and its anchor in their true colours.
static void saveScreen() {
    std::vector<uint16_t> pixels(kitPixels, kitPixels + size_t(kitMode.width) * kitMode.height);
    for (const auto &[at, colour] : pixelsRead) pixels[at] = colour;
    const std::string dir = picturesDirectory();
    std::string why;
    const std::string path =
        saveScreenshot(dir, pixels.data(), kitMode.width, kitMode.height, kitMode.colours, why);
    if (path.empty()) {
        std::fprintf(stderr, "mandex: cannot save the screen in %s: %s\n", dir.c_str(),
                     why.c_str());
        return;
    }
    std::fprintf(stderr, "mandex: saved the screen as %s\n", path.c_str());
    sdl.SDL_SetWindowTitle(window, ("mandex: saved " + path).c_str());
    titleResetMs = sdl.SDL_GetTicks64() + titleMessageMs;
}

static void resetTitleWhenDue() {
    if (titleResetMs && sdl.SDL_GetTicks64() >= titleResetMs) {
        sdl.SDL_SetWindowTitle(window, "mandex");
        titleResetMs = 0;
    }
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
            exposed = true;
        break;
    case SDL_KEYDOWN: {
        const SDL_Keysym &k = e.key.keysym;
        if (k.scancode == SDL_SCANCODE_PRINTSCREEN) {
            if (!e.key.repeat) saveScreen(); // the kit's key, as it was the BIOS's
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
        for (int i = 0; i < n; ++i) windowKeyQueue.push_back(codes[i]);
        break;
    }
    case SDL_TEXTINPUT: queueText(e.text.text); break;
    default: break;
    }
}

static void pumpEvents() {
    SDL_Event e;
    while (sdl.SDL_PollEvent(&e)) handleEvent(e);
    resetTitleWhenDue();
}

// Called on every write and key test; looks at the clock only now and then.
static inline void tick() {
    if (++callsSinceClockCheck < callsPerClockCheck) return;
    callsSinceClockCheck = 0;
    if (sdl.SDL_GetTicks64() - lastPresentMs < presentGapMs) return;
    pumpEvents();
    if (needsPresent())
        present();
    else
        lastPresentMs = sdl.SDL_GetTicks64();
}

// Called from the kit's signal thread: an event that ends SDL_WaitEvent, so the read looks.
static void wakeForSignal() {
    SDL_Event e = {};
    e.type = SDL_USEREVENT;
    sdl.SDL_PushEvent(&e);
}

static int windowReadKey() {
    if (window) {
        pumpEvents();
        while (windowKeyQueue.empty()) {
            if (needsPresent()) present();
            SDL_Event e;
            // While the title tells of a saved picture, wake up to put it back.
            if (titleResetMs ? sdl.SDL_WaitEventTimeout(&e, 250) : sdl.SDL_WaitEvent(&e))
                handleEvent(e);
            resetTitleWhenDue();
            checkCaughtSignal(); // woken by wakeForSignal
        }
    } else if (windowKeyQueue.empty()) { // keys typed before the window closed are all read
        useKeySource(nullptr);
        return readKey();
    }
    int k = windowKeyQueue.front();
    windowKeyQueue.pop_front();
    return k;
}

static bool windowKeyWaiting() {
    if (!windowKeyQueue.empty()) return true;
    if (!window) {
        useKeySource(nullptr);
        return keyWaiting();
    }
    tick();
    return !windowKeyQueue.empty();
}

static const KeySource windowKeys = {windowReadKey, windowKeyWaiting};

static bool windowProbe(std::string &why) {
    if (!loadSdl(why)) return false;
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // Ctrl-C in the terminal stays an interrupt
    if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("cannot open a display: ") + sdl.SDL_GetError();
        return false;
    }
    // Without a display SDL falls back on drivers that show nothing; a window there would wait
    // for keys that no one can type. They count only when the user asked for them by name.
    const std::string driver = sdl.SDL_GetCurrentVideoDriver();
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        why = "cannot open a display (SDL found none, only its '" + driver + "' driver)";
        return false;
    }
    return true;
}

// The window's first size: the mode itself, times the display's density on a high-density display
// (so that it is not shown at a quarter of its size), or shrunk to fit a small desktop, keeping the
// 4 : 3 shape either way.
static void firstWindowSize(int &w, int &h) {
    w = kitMode.width;
    h = kitMode.height;
    SDL_Rect desk;
    if (sdl.SDL_GetDisplayUsableBounds(0, &desk) != 0 || desk.w <= 0 || desk.h <= 0) return;
    const int scale = desktopScale();
    w *= scale;
    h *= scale;
    const double room = 0.9; // leaves space for the title bar and the desktop's panels
    if (w > desk.w * room || h > desk.h * room) {
        const double f = std::min(desk.w * room / w, desk.h * room / h);
        w = std::max(1, int(w * f));
        h = std::max(1, int(h * f));
    }
}

static void failWindow(const char *what) {
    std::fprintf(stderr, "mandex: cannot open the window (%s): %s\n", what, sdl.SDL_GetError());
    std::exit(1);
}

// A message window for texts printed in text mode that nobody would see otherwise.
// Where there is no display to show it on, the caller reads the key from standard input as ever.
static bool showTextWindow(const std::string &text) {
    std::string why;
    if (!windowProbe(why)) return false; // leaves SDL's video open when there is a display
    const SDL_MessageBoxButtonData ok = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    const SDL_MessageBoxData box = {
        SDL_MESSAGEBOX_INFORMATION, nullptr, "mandex", text.c_str(), 1, &ok, nullptr};
    int pressed;
    const bool shown = sdl.SDL_ShowMessageBox(&box, &pressed) == 0;
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}
static const bool textWindowReady = (showUnseenText = showTextWindow, true);

static int windowInit() {
    if (!sdl.SDL_WasInit(SDL_INIT_VIDEO) && sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        failWindow("video");
    enterScreen();
    argbOfIndex.assign(65536, 0xFF000000u);
    for (int k = 0; k < kitMode.colours; ++k) {
        Rgb c = displayColour(k, kitMode.colours);
        argbOfIndex[size_t(k)] = 0xFF000000u | Uint32(c.r) << 16 | Uint32(c.g) << 8 | c.b;
    }
    sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // An ordinary window: the desktop keeps compositing, and full screen stays up on Alt+Tab.
    sdl.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    int w, h;
    firstWindowSize(w, h);
    window = sdl.SDL_CreateWindow("mandex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) failWindow("window");
    renderer = sdl.SDL_CreateRenderer(window, -1, 0);
    if (!renderer) failWindow("renderer");
    sdl.SDL_RenderSetLogicalSize(renderer, kitMode.width, kitMode.height);
    texture = sdl.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    kitMode.width, kitMode.height);
    if (!texture) failWindow("texture");
    sdl.SDL_StartTextInput();
    useKeySource(&windowKeys);
    setSignalWaker(wakeForSignal);
    presentStats = PresentStats();
    pixelRead.assign(size_t(kitMode.width) * size_t(kitMode.height), 0);
    pixelsRead.clear();
    dirtyX0 = dirtyY0 = 0; // the whole texture, once
    dirtyX1 = kitMode.width - 1;
    dirtyY1 = kitMode.height - 1;
    present();
    return 0;
}

static void windowDeInit() {
    if (!window) return;
    setSignalWaker(nullptr);
    leaveScreen();
    sdl.SDL_StopTextInput();
    sdl.SDL_DestroyTexture(texture);
    sdl.SDL_DestroyRenderer(renderer);
    sdl.SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (windowKeyQueue.empty()) useKeySource(nullptr);
}

static uint16_t windowGetPixel(int16_t x, int16_t y) {
    const size_t at = size_t(y) * size_t(kitMode.width) + size_t(x);
    if (!pixelRead[at]) {
        pixelRead[at] = 1;
        pixelsRead.emplace_back(at, kitPixels[at]);
    }
    return kitPixels[at];
}

static void windowPutPixel(int16_t x, int16_t y, uint16_t colour) {
    const size_t at = size_t(y) * size_t(kitMode.width) + size_t(x);
    kitPixels[at] = colour;
    if (!pixelsRead.empty() && !pixelRead[at]) { // a write elsewhere: the picture changes
        for (const auto &read : pixelsRead) pixelRead[read.first] = 0;
        pixelsRead.clear();
    }
    dirtyX0 = std::min(dirtyX0, int(x));
    dirtyX1 = std::max(dirtyX1, int(x));
    dirtyY0 = std::min(dirtyY0, int(y));
    dirtyY1 = std::max(dirtyY1, int(y));
    checkCaughtSignal();
    tick();
}

extern const Surface windowSurface = {
    "window",
    windowProbe,
    {windowInit, windowDeInit, windowGetPixel, windowPutPixel, 0, 0, 0},
};
