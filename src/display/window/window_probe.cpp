// The window's probe: SDL loaded and its video started on a display that a user can see. It is
// the first step of opening the window, and the message window (window_message.cpp) takes the
// same step.
#include <cstdlib>
#include <string>

#include "sdl_api.h"
#include "window_state.h"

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
