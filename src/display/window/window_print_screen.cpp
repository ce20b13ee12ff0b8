// Print Screen in the window: the screen saved in the user's pictures directory, the cursor and its
// anchor in their true colours, and where it went said in the title for a while. Like a PC's BIOS,
// the kit takes that key, and the program never sees it.
#include <cstdio>
#include <string>
#include <vector>

#include "../driver_file.h"
#include "../framebuffer.h"
#include "../screenshot.h"
#include "sdl_api.h"
#include "window_state.h"

static constexpr Uint64 titleMessageMs = 4000; // how long the title says where a picture went

void saveScreen() {
    std::vector<uint16_t> pixels(kitPixels, kitPixels + size_t(kitMode.width) * kitMode.height);
    for (const auto &[at, colour] : win.pixelsRead) pixels[at] = colour;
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
    sdl.SDL_SetWindowTitle(win.window, ("mandex: saved " + path).c_str());
    win.titleResetMs = sdl.SDL_GetTicks64() + titleMessageMs;
}

void resetTitleWhenDue() {
    if (win.titleResetMs && sdl.SDL_GetTicks64() >= win.titleResetMs) {
        sdl.SDL_SetWindowTitle(win.window, "mandex");
        win.titleResetMs = 0;
    }
}
