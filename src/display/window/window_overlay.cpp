// What the window draws over the picture while the program waits at a cursor, in the display's
// own pixels: a crosshair around the cursor, so that a one-pixel cursor blinking in dark colours
// on black is found at a glance; while the second corner is chosen, the outline of the selection
// from the first corner to the cursor, and a faint one of the screen's shape around it, which the
// selection will be stretched to; and the loupe. Where the window shows the screen's pixels
// smaller than the display's own (a window smaller than the mode, a laptop's panel) or so small
// that one pixel is hard to see, a blinking cursor may not show at all, since sharp scaling drops
// whole rows and columns: the loupe shows the pixels around it magnified, the cursor's framed, in
// a black bar beside the picture where the window has one wide enough, else in a corner of the
// picture away from the cursor. Only the window shows any of it: the framebuffer, its dumps and
// Print Screen never hold it.
#include <algorithm>
#include <cmath>

#include "../driver_mode.h"
#include "../pointer.h"
#include "sdl_api.h"
#include "window_state.h"

static constexpr float smallestSeenMm = 0.2f; // a screen pixel shown smaller than this is lost
static constexpr int loupeDevicePixels = 10;  // how large the loupe shows one screen pixel
static constexpr int loupeSpan = 15;          // screen pixels across the loupe, the cursor central
static constexpr int crossGap = 6;            // display pixels from the cursor's edge to its cross
static constexpr int crossArm = 12;           // the length of each of the cross's arms

namespace {

// Where the screen is shown in the window's output: its left and top edges and the size of one
// of its pixels, in the output's pixels, as SDL letterboxes the logical size.
struct Placement {
    float left, top, scale;
    int outW, outH;
    float x(float sx) const { return left + sx * scale; }
    float y(float sy) const { return top + sy * scale; }
};

Placement placement() {
    Placement p{0, 0, 1, kitMode.width, kitMode.height};
    sdl.SDL_GetRendererOutputSize(win.renderer, &p.outW, &p.outH);
    p.scale = std::min(float(p.outW) / float(kitMode.width), float(p.outH) / float(kitMode.height));
    p.left = std::floor((float(p.outW) - float(kitMode.width) * p.scale) / 2);
    p.top = std::floor((float(p.outH) - float(kitMode.height) * p.scale) / 2);
    return p;
}

void fill(int x, int y, int w, int h) {
    const SDL_Rect r = {x, y, w, h};
    sdl.SDL_RenderFillRect(win.renderer, &r);
}

void colour(Uint8 v, Uint8 alpha = 255) {
    sdl.SDL_SetRenderDrawColor(win.renderer, v, v, v, alpha);
}

// The outline of a rectangle, `t` pixels thick, drawn just outside it.
void outline(int x0, int y0, int x1, int y1, int t) {
    fill(x0 - t, y0 - t, x1 - x0 + 2 * t, t);
    fill(x0 - t, y1, x1 - x0 + 2 * t, t);
    fill(x0 - t, y0, t, y1 - y0);
    fill(x1, y0, t, y1 - y0);
}

// A white line with black on both sides, around the rectangle: seen on any colours.
void framed(int x0, int y0, int x1, int y1) {
    colour(0);
    outline(x0, y0, x1, y1, 3);
    colour(255);
    outline(x0 - 1, y0 - 1, x1 + 1, y1 + 1, 1);
}

// Four arms around the cursor's pixel, each white on black, leaving the pixel and its neighbours
// free.
void drawCross(const Placement &p, int cx, int cy) {
    const int x0 = int(p.x(float(cx))), y0 = int(p.y(float(cy)));
    const int x1 = int(p.x(float(cx + 1))), y1 = int(p.y(float(cy + 1)));
    const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    const int gap = crossGap + int(p.scale);
    for (int pass = 0; pass < 2; ++pass) {
        const int t = pass == 0 ? 3 : 1, e = pass == 0 ? 1 : 0; // black, then white inside
        colour(pass == 0 ? 0 : 255);
        fill(mx - t / 2, y0 - gap - crossArm - e, t, crossArm + 2 * e);
        fill(mx - t / 2, y1 + gap - e, t, crossArm + 2 * e);
        fill(x0 - gap - crossArm - e, my - t / 2, crossArm + 2 * e, t);
        fill(x1 + gap - e, my - t / 2, crossArm + 2 * e, t);
    }
}

// The selection from its first corner to the cursor, both inclusive, outlined outside its pixels
// (the corners blink in the program's own colours); around it, faint, the rectangle of the
// screen's shape with the same centre that holds it: the picture the zoom draws is that shape.
void drawSelection(const Placement &p, int ax, int ay, int cx, int cy) {
    const int sx0 = std::min(ax, cx), sy0 = std::min(ay, cy);
    const int sx1 = std::max(ax, cx) + 1, sy1 = std::max(ay, cy) + 1;
    float w = float(sx1 - sx0), h = float(sy1 - sy0);
    const float shape = float(kitMode.width) / float(kitMode.height);
    if (w < h * shape)
        w = h * shape;
    else
        h = w / shape;
    const float midX = float(sx0 + sx1) / 2, midY = float(sy0 + sy1) / 2;
    sdl.SDL_SetRenderDrawBlendMode(win.renderer, SDL_BLENDMODE_BLEND);
    colour(255, 96);
    outline(int(p.x(midX - w / 2)), int(p.y(midY - h / 2)), int(p.x(midX + w / 2)),
            int(p.y(midY + h / 2)), 1);
    sdl.SDL_SetRenderDrawBlendMode(win.renderer, SDL_BLENDMODE_NONE);
    framed(int(p.x(float(sx0))), int(p.y(float(sy0))), int(p.x(float(sx1))), int(p.y(float(sy1))));
}

// The loupe's span (odd, the cursor central) for `room` output pixels, 0 where none fits.
int spanFor(int room, int zoom, int least) {
    int span = loupeSpan;
    while (span > least && span * zoom > room) span -= 2;
    return span * zoom <= room ? span : 0;
}

// The loupe, where the screen's pixels are shown too small to see one change, or wherever a bar
// beside the picture has room for it.
void drawLoupe(const Placement &p, int cx, int cy) {
    const bool needed = p.scale < 1 || p.scale * win.devicePixelMm < smallestSeenMm;
    const int zoom = loupeDevicePixels, border = 4, margin = 12, around = 2 * (border + margin);
    const int barW = int(p.left), barH = int(p.top);
    int span, left, top;
    if (barW > 0 && (span = spanFor(std::min(barW, p.outH) - around, zoom, 7)) > 0) {
        // In the bar on the side away from the cursor, level with it as far as the bar goes.
        const int size = span * zoom;
        left = cx < kitMode.width / 2 ? p.outW - barW + (barW - size) / 2 : (barW - size) / 2;
        top = std::clamp(int(p.y(float(cy) + 0.5f)) - size / 2, around / 2,
                         p.outH - size - around / 2);
    } else if (barH > 0 && (span = spanFor(std::min(barH, p.outW) - around, zoom, 7)) > 0) {
        const int size = span * zoom;
        top = cy < kitMode.height / 2 ? p.outH - barH + (barH - size) / 2 : (barH - size) / 2;
        left = std::clamp(int(p.x(float(cx) + 0.5f)) - size / 2, around / 2,
                          p.outW - size - around / 2);
    } else if (needed) {
        // Over the picture, in the corner away from the cursor, at most a third of its side.
        const int side = int(std::min(float(kitMode.width), float(kitMode.height)) * p.scale);
        span = spanFor(side / 3, zoom, 3);
        if (span == 0) return; // a window too small to hold one
        const int size = span * zoom;
        left = cx < kitMode.width / 2 ? int(p.x(float(kitMode.width))) - size - margin
                                      : int(p.x(0)) + margin;
        top = cy < kitMode.height / 2 ? int(p.y(float(kitMode.height))) - size - margin
                                      : int(p.y(0)) + margin;
    } else {
        return;
    }
    const int size = span * zoom;
    colour(255);
    fill(left - border, top - border, size + 2 * border, size + 2 * border);
    colour(0);
    fill(left - border + 1, top - border + 1, size + 2 * border - 2, size + 2 * border - 2);
    // The pixels around the cursor, as far as the screen has them; black beyond its edges.
    const int x0 = cx - span / 2, y0 = cy - span / 2;
    const int sx0 = std::max(x0, 0), sy0 = std::max(y0, 0);
    const int sx1 = std::min(x0 + span, kitMode.width), sy1 = std::min(y0 + span, kitMode.height);
    const SDL_Rect from = {sx0, sy0, sx1 - sx0, sy1 - sy0};
    const SDL_Rect to = {left + (sx0 - x0) * zoom, top + (sy0 - y0) * zoom, from.w * zoom,
                         from.h * zoom};
    sdl.SDL_RenderCopy(win.renderer, win.texture, &from, &to);
    // The cursor's cell framed, as the page's loupe frames it.
    const int at = span / 2 * zoom;
    framed(left + at, top + at, left + at + zoom, top + at + zoom);
}

} // namespace

void drawOverlay() {
    int cx, cy;
    if (!cursorShown(cx, cy)) return;
    const Placement p = placement();
    // The overlay is drawn in the output's own pixels, the logical size set aside meanwhile.
    sdl.SDL_RenderSetLogicalSize(win.renderer, 0, 0);
    int ax, ay;
    if (selectionAnchor(ax, ay)) {
        pointerPreview(cx, cy); // between two clicks, where the mouse is: the click types the walk
        drawSelection(p, ax, ay, cx, cy);
    }
    drawCross(p, cx, cy);
    drawLoupe(p, cx, cy);
    sdl.SDL_RenderSetLogicalSize(win.renderer, kitMode.width, kitMode.height);
}
