// The window surface: the framebuffer shown in an SDL window, opened and presented here. Writes
// reach the screen without any call from the program: the kit presents at most about 60 times a
// second, from _putPixel and the key-waiting test (a flag that the window's clock thread sets every
// few milliseconds, then a clock check) and while a key read waits on SDL's events. The picture keeps its 4 : 3 shape in any window size, scaled
// nearest-neighbour with black bars. Its keys, full screen, Print Screen and the message window
// are in the other window_*.cpp files; its state is in window_state.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "density.h"
#include "../driver_mode.h"
#include "../framebuffer.h"
#include "../palette.h"
#include "../printable.h"
#include "sdl_api.h"
#include "../signals.h"
#include "../surface.h"
#include "window.h"
#include "window_state.h"

WindowState win; // the window's state: the one instance, shared by the window_*.cpp files

// How often the program looks at the clock while it writes or tests for keys: a quarter of a
// frame, so that a present is at most that late.
static constexpr auto clockLookPeriod = std::chrono::milliseconds(framePeriodMs / 4);

// The clock thread: sets lookAtClock a period after the program last cleared it, and sleeps while
// nobody looks (the program waiting for a key, or gone to text mode); the next write then takes
// its slow path, which looks. It calls nothing of SDL's.
static void clockThread() {
    for (;;) {
        win.lookAtClock.wait(true, std::memory_order_relaxed);
        std::this_thread::sleep_for(clockLookPeriod);
        win.lookAtClock.store(true);
        win.markedColumn.store(-1);
    }
}

bool needsPresent() {
    return win.exposed ||
           std::find(win.columnWritten.begin(), win.columnWritten.end(), 1) !=
               win.columnWritten.end();
}

// Uploads only the columns written since the last present, each run of them from top to bottom:
// while a picture grows, the columns drawn since; while a cursor blinks, its column.
void present() {
    const Uint64 t0 = sdl.SDL_GetPerformanceCounter();
    const auto begin = win.columnWritten.begin(), end = win.columnWritten.end();
    for (auto at = std::find(begin, end, 1); at != end; at = std::find(at, end, 1)) {
        const auto runEnd = std::find(at, end, 0);
        const int x0 = int(at - begin), w = int(runEnd - at), h = kitMode.height;
        win.argbRect.resize(size_t(w) * size_t(h));
        screenRectColours(win.argbOfIndex.data(), x0, 0, x0 + w - 1, h - 1, win.argbRect.data());
        const SDL_Rect rect = {x0, 0, w, h};
        sdl.SDL_UpdateTexture(win.texture, &rect, win.argbRect.data(), w * int(sizeof(Uint32)));
        std::fill(at, runEnd, 0);
        at = runEnd;
    }
    win.markedColumn.store(-1, std::memory_order_relaxed); // its flag is clear: mark it again
    sdl.SDL_RenderClear(win.renderer);
    sdl.SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    drawOverlay();
    sdl.SDL_RenderPresent(win.renderer);
    win.exposed = false;
    win.lastPresentMs = sdl.SDL_GetTicks64();
    const double seconds =
        double(sdl.SDL_GetPerformanceCounter() - t0) / double(sdl.SDL_GetPerformanceFrequency());
    win.presentStats.presents++;
    win.presentStats.seconds += seconds;
    // Where presenting is slow (a software X server, a remote display), show fewer pictures a
    // second rather than hold up the drawing: at most a fifth of the time goes into presenting.
    win.presentGapMs = std::max(framePeriodMs, Uint64(seconds * 4e3));
}

void presentWhenDue() {
    win.lookAtClock.store(false, std::memory_order_relaxed);
    win.lookAtClock.notify_one();
    checkCaughtSignal();
    if (sdl.SDL_GetTicks64() - win.lastPresentMs < win.presentGapMs) return;
    pumpEvents();
    if (needsPresent())
        present();
    else
        win.lastPresentMs = sdl.SDL_GetTicks64();
}

PresentStats windowPresentStats() { return win.presentStats; }

void windowPresentNow() {
    if (!win.window) return;
    win.exposed = true;
    present();
}

void windowTypeEnter() {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.sym = SDLK_RETURN;
    sdl.SDL_PushEvent(&e);
    const uint64_t one = 1;
    if (write(win.typedFd, &one, sizeof one) < 0) {
    } // the wait then sees the key at its next look
}

namespace {
// SDL also tries a Wayland display, through libwayland-client, which prints "error: XDG_RUNTIME_DIR
// is invalid or not set in the environment." on standard error wherever it cannot even look for
// one: no WAYLAND_SOCKET, and neither WAYLAND_DISPLAY nor XDG_RUNTIME_DIR an absolute path. There,
// for the probe alone, XDG_RUNTIME_DIR names a directory that holds no Wayland socket ("/"): the
// attempt fails as it would have, without the line, and the variable is put back afterwards.
class QuietWaylandAttempt {
public:
    QuietWaylandAttempt() {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        const char *display = std::getenv("WAYLAND_DISPLAY");
        if (std::getenv("WAYLAND_SOCKET") || (runtime && runtime[0] == '/') ||
            (display && display[0] == '/'))
            return;
        hadRuntime = runtime != nullptr;
        if (runtime) savedRuntime = runtime;
        changed = setenv("XDG_RUNTIME_DIR", "/", 1) == 0;
    }
    ~QuietWaylandAttempt() {
        if (!changed) return;
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    QuietWaylandAttempt(const QuietWaylandAttempt &) = delete;
    QuietWaylandAttempt &operator=(const QuietWaylandAttempt &) = delete;

private:
    bool changed = false, hadRuntime = false;
    std::string savedRuntime;
};
} // namespace

// Loads SDL and starts its video on a display that a user can see. It is the first step of
// opening the window, and the message window (window_message.cpp) takes the same step, so it
// lives here with the opening rather than there.
bool windowProbe(std::string &why) {
    if (!loadSdl(why)) return false;
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // Ctrl-C in the terminal stays an interrupt
    const bool started = [] {
        QuietWaylandAttempt quiet;
        return sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }();
    if (!started) {
        // What to try: a display named, or one to name.
        const char *x11 = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
        why = std::string("cannot open a display (") + sdl.SDL_GetError() + "): ";
        if (x11 && *x11)
            why += std::string("is the X server of DISPLAY=") + x11 + " running, and open to you?";
        else if (wayland && *wayland)
            why += std::string("is the compositor of WAYLAND_DISPLAY=") + wayland + " running?";
        else
            why += "DISPLAY is not set: start mandex on a desktop, or set DISPLAY (DISPLAY=:0)";
        return false;
    }
    // Without a display SDL falls back on drivers that show nothing; a window there would wait
    // for keys that no one can type. They count only when the user asked for them by name.
    const std::string driver = sdl.SDL_GetCurrentVideoDriver();
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        why = "cannot open a display (SDL found none, only its '" + driver +
              "' driver): start mandex on a desktop, or set DISPLAY (DISPLAY=:0)";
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
    std::fprintf(stderr, "mandex: cannot open the window (%s): %s\n", what,
                 printable(sdl.SDL_GetError()).c_str());
    std::exit(1);
}

static int windowInit() {
    if (!sdl.SDL_WasInit(SDL_INIT_VIDEO) && sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        failWindow("video");
    enterScreen();
    win.argbOfIndex = displayColourWords(kitMode.colours, 16, 8, 0); // SDL's ARGB8888
    sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // An ordinary window: the desktop keeps compositing, and full screen stays up on Alt+Tab.
    sdl.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    win.devicePixelMm = 25.4f / desktopDpi();
    int w, h;
    firstWindowSize(w, h);
    win.window = sdl.SDL_CreateWindow("mandex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                      h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win.window) failWindow("window");
    win.renderer = sdl.SDL_CreateRenderer(win.window, -1, 0);
    if (!win.renderer) failWindow("renderer");
    sdl.SDL_RenderSetLogicalSize(win.renderer, kitMode.width, kitMode.height);
    win.texture = sdl.SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, kitMode.width, kitMode.height);
    if (!win.texture) failWindow("texture");
    sdl.SDL_StartTextInput();
    win.displayFd = displayDescriptor(win.window);
    if (win.typedFd < 0) win.typedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // kept to the end
    win.presentStats = PresentStats();
    win.pixelRead.assign(size_t(kitStride) * size_t(kitMode.height), 0);
    win.pixelsRead.clear();
    win.columnWritten.assign(size_t(kitMode.width), 1); // the whole texture, once
    present();
    static const bool clockStarted = (std::thread(clockThread).detach(), true);
    (void)clockStarted;
    return 0;
}

// Keys typed into the window and not yet read stay in its queue: the kit's key read takes them
// before standard input's.
void windowDeInit() {
    if (!win.window) return;
    leaveScreen();
    sdl.SDL_StopTextInput();
    sdl.SDL_DestroyTexture(win.texture);
    sdl.SDL_DestroyRenderer(win.renderer);
    sdl.SDL_DestroyWindow(win.window);
    win.texture = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    win.displayFd = -1;
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static uint16_t windowGetPixel(int16_t x, int16_t y) {
    const size_t at = kitPixelIndex(x, y);
    if (!win.pixelRead[at]) {
        win.pixelRead[at] = 1;
        win.pixelsRead.emplace_back(at, kitPixels[at]);
        win.markedColumn.store(-1, std::memory_order_relaxed); // writes now look at pixelRead
    }
    return kitPixels[at];
}

// What a write does beyond its store, taken once a column and whenever markedColumn says so.
[[gnu::noinline]] static void writeLooks(int16_t x, size_t at) {
    if (!win.pixelsRead.empty() && !win.pixelRead[at]) { // a write elsewhere: the picture changes
        for (const auto &read : win.pixelsRead) win.pixelRead[read.first] = 0;
        win.pixelsRead.clear();
    }
    win.columnWritten[size_t(x)] = 1;
    // While pixels read are kept, every write looks; else the column's next writes need not,
    // unless the clock comes due meanwhile (it sets lookAtClock, then markedColumn: one of the two
    // is seen).
    if (win.pixelsRead.empty()) win.markedColumn.store(x);
    tick();
}

static void windowPutPixel(int16_t x, int16_t y, uint16_t colour) {
    const size_t at = kitPixelIndex(x, y);
    kitPixels[at] = colour;
    if (x != win.markedColumn.load(std::memory_order_relaxed)) writeLooks(x, at);
}

extern const Surface windowSurface = {
    "window",
    windowProbe,
    {windowInit, windowDeInit, windowGetPixel, windowPutPixel, 0, 0, 0},
    &windowKeys,
    showTextWindow,
};
