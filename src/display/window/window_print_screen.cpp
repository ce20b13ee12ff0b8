// Print Screen in the window: the screen saved in the user's pictures directory, the cursor and its
// anchor in their true colours, and where it went (or why it could not be saved) said in the title
// for a while; with Shift, a poster of the view. Like a PC's BIOS, the kit takes that key, and the
// program never sees it.
#include <cstdio>
#include <string>
#include <vector>

#include "../driver_mode.h"
#include "../framebuffer.h"
#include "../poster_png.h"
#include "../printable.h"
#include "../screenshot.h"
#include "sdl_api.h"
#include "window_state.h"

static constexpr Uint64 titleMessageMs = 4000; // how long the title says where a picture went

// Says what became of the picture on standard error, and in the window's title for a while: where
// a window's user looks, and sees it. A failure's title is short, so that a narrow window shows
// its cause; standard error has the directory as well.
static void tell(const std::string &said, const std::string &title) {
    std::fprintf(stderr, "mandex: %s\n", said.c_str());
    messageInTitle("mandex: " + title, titleMessageMs);
}

// Shift+Print Screen: a poster of the view, four times the screen's width and height, beside
// the screenshots; its progress in the title while it is drawn.
static void savePoster() {
    if (!kitPosterMaker) return;
    PosterRequest r;
    r.dir = picturesDirectory();
    r.width = 4 * kitMode.width;
    r.height = 4 * kitMode.height;
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    r.nameOf = pictureNames("-" + size);
    r.progress = [shown = -1](int done, int rows) mutable {
        const int percent = int(100LL * done / rows);
        if (percent / 5 != shown) { // the title at every 5 %, not at every band
            shown = percent / 5;
            std::string title = "mandex: poster ";
            title += std::to_string(percent);
            title += '%';
            messageInTitle(title, 0); // until the poster's end is said
        }
        return true;
    };
    r.done = [dir = r.dir](const std::string &path, const std::string &why) {
        if (path.empty())
            tell("cannot save a poster in " + printable(dir) + ": " + why,
                 "poster not saved: " + why);
        else
            tell("saved a poster as " + printable(path), "saved " + printable(path));
    };
    kitPosterMaker(r);
}

void saveScreen(bool poster) {
    if (poster) return savePoster();
    std::vector<uint16_t> pixels(kitPixels, kitPixels + size_t(kitStride) * size_t(kitMode.height));
    for (const auto &[at, colour] : win.pixelsRead) pixels[at] = colour;
    const std::string dir = picturesDirectory();
    std::string why;
    const std::string path = saveScreenshot(dir, pixels.data(), kitMode.width, kitMode.height,
                                            kitStride, kitMode.colours, why);
    if (path.empty())
        tell("cannot save the screen in " + printable(dir) + ": " + why,
             "screen not saved: " + why);
    else
        tell("saved the screen as " + printable(path), "saved " + printable(path));
}
