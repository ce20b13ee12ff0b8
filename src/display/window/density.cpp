// How many screen pixels the desktop gives one pixel of an ordinary program: 2 on a high-density
// display set up for double size, 1 on most. SDL 2 often cannot tell on X11, so the X server's own
// settings are asked there: the desktop's font DPI (Xft.dpi), else the screen's physical size.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "density.h"
#include "sdl_api.h"

namespace {

struct XDisplay;

// Dots per inch from the X server, 0 when there is none or it does not say.
float x11Dpi() {
    void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL); // already loaded by SDL
    if (!x11) return 0;
    auto open = reinterpret_cast<XDisplay *(*)(const char *)>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<int (*)(XDisplay *)>(dlsym(x11, "XCloseDisplay"));
    auto resources = reinterpret_cast<char *(*)(XDisplay *)>(dlsym(x11, "XResourceManagerString"));
    auto screen = reinterpret_cast<int (*)(XDisplay *)>(dlsym(x11, "XDefaultScreen"));
    auto pixels = reinterpret_cast<int (*)(XDisplay *, int)>(dlsym(x11, "XDisplayHeight"));
    auto mm = reinterpret_cast<int (*)(XDisplay *, int)>(dlsym(x11, "XDisplayHeightMM"));
    float dpi = 0;
    XDisplay *d = open && close && resources && screen && pixels && mm ? open(nullptr) : nullptr;
    if (d) {
        if (const char *db = resources(d)) {
            for (const char *line = db; line && *line;) { // "Xft.dpi:\t192\n" among others
                if (std::strncmp(line, "Xft.dpi:", 8) == 0) dpi = std::strtof(line + 8, nullptr);
                line = std::strchr(line, '\n');
                if (line) ++line;
            }
        }
        const int s = screen(d);
        if (dpi <= 0 && mm(d, s) > 0) dpi = float(pixels(d, s)) * 25.4f / float(mm(d, s));
        close(d);
    }
    dlclose(x11);
    return dpi;
}

} // namespace

float desktopDpi() {
    float dpi = 0, hdpi = 0, vdpi = 0;
    if (std::string(sdl.SDL_GetCurrentVideoDriver()) == "x11") dpi = x11Dpi();
    if (dpi <= 0 && sdl.SDL_GetDisplayDPI(0, nullptr, &hdpi, &vdpi) == 0)
        dpi = std::min(hdpi, vdpi);
    return dpi > 0 ? dpi : 96;
}

int desktopScale() { return std::max(1, int(std::lround(desktopDpi() / 96.0f))); }
