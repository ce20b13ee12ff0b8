// The descriptor of the window's display connection, which the window's wait polls (with the
// signal pipe) instead of blocking inside SDL: SDL wakes its own wait by sending an event to the
// window over a second connection, and when that window has just been destroyed, Xlib ends the
// process with BadWindow. The one file that sees Xlib's macros (through SDL_syswm.h).
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include "sdl_api.h"
#include "window_state.h"

int displayDescriptor(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl.SDL_GetWindowWMInfo(window, &info)) return -1;
    switch (info.subsystem) {
    case SDL_SYSWM_X11: return ConnectionNumber(info.info.x11.display);
    case SDL_SYSWM_WAYLAND: {
        // SDL has libwayland-client open already; it is not linked into mandex.
        void *client = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        auto getFd =
            client ? reinterpret_cast<int (*)(wl_display *)>(dlsym(client, "wl_display_get_fd"))
                   : nullptr;
        const int fd = getFd ? getFd(info.info.wl.display) : -1;
        if (client) dlclose(client); // drops only the reference NOLOAD took
        return fd;
    }
    default: return -1;
    }
}
