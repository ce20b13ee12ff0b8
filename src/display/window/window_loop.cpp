// The window's loop, in one place: opening and closing the window, presenting what was written
// (at most about 60 times a second, as the clock thread and the clock checks say), and waiting for
// its events and keys, which is also where its key source reads. What an event was, input says
// (window_input.cpp); what to do about it is decided here.
#include <algorithm>
#include <SDL.h>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "density.h"
#include "../driver_mode.h"
#include "../framebuffer.h"
#include "../palette.h"
#include "../pointer.h"
#include "../printable.h"
#include "sdl_api.h"
#include "../signals.h"
#include "window_state.h"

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
    return win.exposed || std::find(win.columnWritten.begin(), win.columnWritten.end(), 1) !=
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

// Takes SDL's events and acts on what they were: keys and the pointer's moves are input's own
// (window_input.cpp); closing the window is Esc (graphics mode left, status 0), and the window's
// own keys (Print Screen, Alt+Enter) never reach the program.
void pumpEvents() {
    for (WindowEvent what; (what = takeEvent()) != WindowEvent::none;) {
        switch (what) {
        case WindowEvent::closed: windowDeInit(); std::exit(0);
        case WindowEvent::exposed:
        case WindowEvent::overlay:
        case WindowEvent::resized: win.exposed = true; break;
        case WindowEvent::printScreen: saveScreen(false); break; // the kit's key, as the BIOS's
        case WindowEvent::poster: saveScreen(true); break;
        case WindowEvent::fullScreen: toggleFullScreen(); break;
        default: break; // a key queued, the pointer told, or nothing the window shows
        }
    }
    resetTitleWhenDue();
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

int windowInit() {
    if (!sdl.SDL_WasInit(SDL_INIT_VIDEO) && sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        failWindow("video");
    enterScreen();
    win.argbOfIndex = displayColourWords(kitMode.colours, 16, 8, 0); // SDL's ARGB8888
    sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // An ordinary window: the desktop keeps compositing, and full screen stays up on Alt+Tab.
    sdl.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A click that gives the window the focus fixes a corner, as clicks do in other programs on
    // the desktop. SDL would drop any press it reads within 10 ms of the focus, and it reads them
    // together wherever the program was busy or slow to be scheduled: the press lost, its release
    // with it.
    sdl.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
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
