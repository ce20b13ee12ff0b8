// Opening SDL at run time: the library by its soname, each function by its name.
#include <dlfcn.h>

#include "sdl_api.h"

SdlApi sdl;

bool loadSdl(std::string &why) {
    static void *library = nullptr; // stays open for the rest of the run
    if (library) return true;
    void *handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *e = dlerror();
        why = std::string("cannot load SDL2 (libSDL2-2.0.so.0): ") + (e ? e : "unknown error");
        return false;
    }
#define MANDEX_SDL_LOAD(f)                                                                         \
    sdl.f = reinterpret_cast<decltype(&::f)>(dlsym(handle, #f));                                   \
    if (!sdl.f) {                                                                                  \
        why = "SDL2 lacks " #f " (SDL 2.0.18 or later is needed)";                                 \
        dlclose(handle);                                                                           \
        return false;                                                                              \
    }
    MANDEX_SDL_FUNCTIONS(MANDEX_SDL_LOAD)
#undef MANDEX_SDL_LOAD
    library = handle;
    return true;
}
