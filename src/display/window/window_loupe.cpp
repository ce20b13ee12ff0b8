// The loupe: where the window shows the screen's pixels smaller than the display's own (a window
// smaller than the mode, a laptop's panel) or so small that one pixel is hard to see, a blinking
// one-pixel cursor may not show at all, since sharp scaling drops whole rows and columns. So while
// the program waits at a cursor, the pixels around it are drawn magnified in a corner away from
// it. Only the window shows it: the framebuffer, its dumps and Print Screen never hold it.
#include <algorithm>
#include <cmath>

#include "../driver_file.h"
#include "../pointer.h"
#include "sdl_api.h"
#include "window_state.h"

static constexpr float smallestSeenMm = 0.2f; // a screen pixel shown smaller than this is lost
static constexpr int loupeDevicePixels = 10;  // how large the loupe shows one screen pixel
static constexpr int loupeSpan = 15;          // screen pixels across the loupe, the cursor central

void drawLoupe() {
    int cx, cy;
    if (!cursorShown(cx, cy)) return;
    float sx = 1, sy = 1;
    sdl.SDL_RenderGetScale(win.renderer, &sx, &sy);
    const float scale = std::min(sx, sy); // display pixels a screen pixel
    if (scale >= 1 && scale * win.devicePixelMm >= smallestSeenMm) return;

    // Sizes in the screen's pixels (the renderer's logical size), the loupe at most a third of
    // the screen's smaller side.
    const int w = kitMode.width, h = kitMode.height;
    const int zoom = std::max(2, int(std::ceil(loupeDevicePixels / scale)));
    int span = loupeSpan;
    while (span > 3 && span * zoom > std::min(w, h) / 3) span -= 2;
    const int size = span * zoom, border = std::max(1, int(std::ceil(2 / scale)));
    const int margin = border * 3;
    const int left = cx < w / 2 ? w - size - margin : margin;
    const int top = cy < h / 2 ? h - size - margin : margin;
    if (left < border || top < border) return; // a screen too small to hold one

    const SDL_Rect frame = {left - border, top - border, size + 2 * border, size + 2 * border};
    sdl.SDL_SetRenderDrawColor(win.renderer, 255, 255, 255, 255);
    sdl.SDL_RenderFillRect(win.renderer, &frame);
    sdl.SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    // The pixels around the cursor, as far as the screen has them; black beyond its edges.
    const SDL_Rect inside = {left, top, size, size};
    sdl.SDL_RenderFillRect(win.renderer, &inside);
    const int x0 = cx - span / 2, y0 = cy - span / 2;
    const int sx0 = std::max(x0, 0), sy0 = std::max(y0, 0);
    const int sx1 = std::min(x0 + span, w), sy1 = std::min(y0 + span, h);
    const SDL_Rect from = {sx0, sy0, sx1 - sx0, sy1 - sy0};
    const SDL_Rect to = {left + (sx0 - x0) * zoom, top + (sy0 - y0) * zoom, from.w * zoom,
                         from.h * zoom};
    sdl.SDL_RenderCopy(win.renderer, win.texture, &from, &to);
}
