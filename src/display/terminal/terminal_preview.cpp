// The terminal surface's preview, where the terminal shows no exact picture (tmux, GNU screen,
// VTE terminals, the Linux console, PuTTY): the screen drawn in Unicode block symbols and colours
// by chafa, scaled to the text area, with the cursor, the selection and a loupe (one cell a screen
// pixel) drawn over it, and a status line that says how to see the exact picture. Only the cells
// that changed are written. It reads the screen and never writes it.
#include <algorithm>
#include <chafa.h>
#include <vector>

#include "../driver_mode.h"
#include "../framebuffer.h"
#include "../pointer.h"
#include "terminal_state.h"

namespace {

constexpr int sub = 8;             // samples across and down a cell, as chafa takes them
constexpr int loupeHalfWidth = 10; // the loupe: 21 x 11 screen pixels, the cursor central
constexpr int loupeHalfHeight = 5;
constexpr int white = 0xffffff, black = 0;

constexpr char statusText[] =
    " Preview: not the exact picture. For it, run mandex in a sixel or kitty terminal "
    "(xterm -ti vt340, mlterm, foot, WezTerm, kitty), outside tmux and screen.";

// A text cell: its character and its colours (0xRRGGBB in true colour, else an index of the 256
// colours; -1 the terminal's own).
struct Cell {
    uint32_t ch = ' ';
    int fg = -1, bg = -1;
    bool operator==(const Cell &) const = default;
};

struct Preview {
    ChafaSymbolMap *symbols = nullptr;
    ChafaCanvasConfig *config = nullptr;
    int columns = 0, rows = 0;         // the text area's cells it draws (the status line last)
    int width = 0, height = 0;         // the picture's cells
    std::vector<int> sampleX, sampleY; // the screen's column and row of each sample
    std::vector<uint8_t> samples;      // RGB, for the cells being drawn
    std::vector<uint16_t> sampled;     // each cell's 8 x 8 samples as last drawn (0xffff: none)
    // The canvases last drawn in, by size: a new one costs chafa its symbols' preparation, about
    // a millisecond, which a blink's cell would pay 16 times a second.
    struct Canvas {
        int width, height;
        ChafaCanvas *canvas;
    };
    std::vector<Canvas> canvases;
    std::vector<Cell> picture; // chafa's cells of the screen, width x height
    std::vector<Cell> shown;   // what the text area shows, columns x rows
    std::vector<Cell> next;    // what it is to show
    bool known = false;        // shown holds what the terminal shows
};

Preview pv;

// A colour for a cell: itself in true colour, else the nearest of the 240 colours that are the
// same in every terminal (the 6 x 6 x 6 cube and the greys; 0 to 15 are each theme's own).
int cellColour(int rgb) {
    if (term.trueColour) return rgb;
    const int c[3] = {rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255};
    static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
    int cube = 16, d2cube = 0;
    for (int i = 0; i < 3; ++i) {
        int best = 0;
        for (int l = 1; l < 6; ++l)
            if (std::abs(level[l] - c[i]) < std::abs(level[best] - c[i])) best = l;
        cube += best * (i == 0 ? 36 : i == 1 ? 6 : 1);
        d2cube += (level[best] - c[i]) * (level[best] - c[i]);
    }
    const int mean = (c[0] + c[1] + c[2]) / 3;
    const int g = std::clamp((mean - 8 + 5) / 10, 0, 23), grey = 8 + 10 * g;
    int d2grey = 0;
    for (int v : c) d2grey += (grey - v) * (grey - v);
    return d2grey < d2cube ? 232 + g : cube;
}

int screenRgb(int x, int y) {
    const uint8_t *c = term.rgb.data() + size_t(kitPixels[kitPixelIndex(x, y)]) * 3;
    return c[0] << 16 | c[1] << 8 | c[2];
}

// A canvas of w x h cells: one kept from before where there is one of that size.
ChafaCanvas *canvasOf(int w, int h) {
    constexpr size_t kept = 4;
    for (size_t i = 0; i < pv.canvases.size(); ++i)
        if (pv.canvases[i].width == w && pv.canvases[i].height == h) {
            std::rotate(pv.canvases.begin(), pv.canvases.begin() + ptrdiff_t(i),
                        pv.canvases.begin() + ptrdiff_t(i) + 1); // the latest first
            return pv.canvases.front().canvas;
        }
    if (pv.canvases.size() == kept) {
        chafa_canvas_unref(pv.canvases.back().canvas);
        pv.canvases.pop_back();
    }
    chafa_canvas_config_set_geometry(pv.config, w, h);
    pv.canvases.insert(pv.canvases.begin(), {w, h, chafa_canvas_new(pv.config)});
    return pv.canvases.front().canvas;
}

void release() {
    for (const Preview::Canvas &c : pv.canvases) chafa_canvas_unref(c.canvas);
    pv.canvases.clear();
    if (pv.config) chafa_canvas_config_unref(pv.config);
    if (pv.symbols) chafa_symbol_map_unref(pv.symbols);
    pv.config = nullptr;
    pv.symbols = nullptr;
}

// Chafa's cells for the picture's cells x0..x1 by y0..y1, from the screen's samples.
void drawCells(int x0, int y0, int x1, int y1) {
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    pv.samples.resize(size_t(w) * size_t(h) * sub * sub * 3);
    uint8_t *p = pv.samples.data();
    for (int sy = y0 * sub; sy < (y1 + 1) * sub; ++sy)
        for (int sx = x0 * sub; sx < (x1 + 1) * sub; ++sx) {
            const int px = pv.sampleX[size_t(sx)], py = pv.sampleY[size_t(sy)];
            const uint8_t *c = term.rgb.data() + size_t(kitPixels[kitPixelIndex(px, py)]) * 3;
            *p++ = c[0];
            *p++ = c[1];
            *p++ = c[2];
        }
    ChafaCanvas *canvas = canvasOf(w, h);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pv.samples.data(), w * sub, h * sub,
                                 w * sub * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Cell &c = pv.picture[size_t(y0 + y) * size_t(pv.width) + size_t(x0 + x)];
            c.ch = chafa_canvas_get_char_at(canvas, x, y);
            // In the 240 colours the palette's indices, else 0xRRGGBB.
            if (term.trueColour)
                chafa_canvas_get_colors_at(canvas, x, y, &c.fg, &c.bg);
            else
                chafa_canvas_get_raw_colors_at(canvas, x, y, &c.fg, &c.bg);
        }
}

// Whether the cell (x, y)'s samples changed since it was last drawn; they are taken in.
bool samplesChanged(int x, int y) {
    uint16_t *was = pv.sampled.data() + (size_t(y) * size_t(pv.width) + size_t(x)) * sub * sub;
    bool changed = false;
    for (int j = 0; j < sub; ++j) {
        const uint16_t *row = kitPixels + kitPixelIndex(0, pv.sampleY[size_t(y * sub + j)]);
        for (int i = 0; i < sub; ++i, ++was) {
            const uint16_t k = row[pv.sampleX[size_t(x * sub + i)]];
            changed |= *was != k;
            *was = k;
        }
    }
    return changed;
}

// The picture's cells that hold a sample of the screen's rectangle r drawn again, those whose
// samples changed only: in one canvas round them where they fill much of it (a picture being
// drawn), else in one for each row's run of them (a blink at each corner of a selection: a cell
// or two, or none where the blinking pixel is no sample).
void redraw(const DirtyRect &r) {
    if (r.empty()) return;
    const auto first = [](const std::vector<int> &of, int v) {
        return int(std::lower_bound(of.begin(), of.end(), v) - of.begin()) / sub;
    };
    const auto last = [](const std::vector<int> &of, int v) {
        return (int(std::upper_bound(of.begin(), of.end(), v) - of.begin()) - 1) / sub;
    };
    const int x0 = first(pv.sampleX, r.x0), x1 = last(pv.sampleX, r.x1);
    const int y0 = first(pv.sampleY, r.y0), y1 = last(pv.sampleY, r.y1);
    if (x0 > x1 || y0 > y1 || x1 < 0 || y1 < 0) return;
    std::vector<DirtyRect> rows(size_t(y1 - y0 + 1));
    DirtyRect box;
    long long changed = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (samplesChanged(x, y)) {
                rows[size_t(y - y0)].add(x, y);
                box.add(x, y);
                ++changed;
            }
    if (box.empty()) return;
    if (changed * 4 >= int64_t(box.x1 - box.x0 + 1) * (box.y1 - box.y0 + 1)) {
        drawCells(box.x0, box.y0, box.x1, box.y1);
        return;
    }
    for (const DirtyRect &run : rows)
        if (!run.empty()) drawCells(run.x0, run.y0, run.x1, run.y1);
}

Cell &nextAt(int x, int y) { return pv.next[size_t(y) * size_t(pv.columns) + size_t(x)]; }

// The cell of the picture that shows the screen's pixel (x, y).
int cellX(int x) { return std::min(pv.width - 1, int(int64_t(x) * pv.width / kitMode.width)); }
int cellY(int y) { return std::min(pv.height - 1, int(int64_t(y) * pv.height / kitMode.height)); }

// A line drawing character in white over what the cell shows.
void outline(int x, int y, uint32_t ch) {
    Cell &c = nextAt(x, y);
    c.bg = c.ch == 0x2588 ? c.fg : c.bg; // a full block's colour is its foreground's
    c.ch = ch;
    c.fg = cellColour(white);
}

// The selection from its first corner to the cursor, outlined.
void drawSelection(int cx, int cy) {
    int ax = 0, ay = 0;
    if (!selectionAnchor(ax, ay)) return;
    const int x0 = cellX(std::min(ax, cx)), x1 = cellX(std::max(ax, cx));
    const int y0 = cellY(std::min(ay, cy)), y1 = cellY(std::max(ay, cy));
    for (int x = x0 + 1; x < x1; ++x) {
        outline(x, y0, 0x2500);
        outline(x, y1, 0x2500);
    }
    for (int y = y0 + 1; y < y1; ++y) {
        outline(x0, y, 0x2502);
        outline(x1, y, 0x2502);
    }
    outline(x0, y0, 0x250c);
    outline(x1, y0, 0x2510);
    outline(x0, y1, 0x2514);
    outline(x1, y1, 0x2518);
}

// The loupe: the screen pixels around the cursor at (cx, cy), one cell each, framed in white, in
// the picture's corner away from it; where the picture has room for it.
void drawLoupe(int cx, int cy) {
    const int w = 2 * loupeHalfWidth + 3, h = 2 * loupeHalfHeight + 3; // with the frame
    if (pv.width < 2 * w || pv.height < 2 * h) return;
    const int left = cellX(cx) < pv.width / 2 ? pv.width - w - 1 : 1;
    const int top = cellY(cy) < pv.height / 2 ? pv.height - h - 1 : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Cell &c = nextAt(left + x, top + y);
            const bool side = x == 0 || x == w - 1, end = y == 0 || y == h - 1;
            if (side || end) {
                c = {side && end
                         ? (y == 0 ? (x == 0 ? 0x250cu : 0x2510u) : (x == 0 ? 0x2514u : 0x2518u))
                     : side ? 0x2502u
                            : 0x2500u,
                     cellColour(white), cellColour(black)};
                continue;
            }
            const int px = cx + x - 1 - loupeHalfWidth, py = cy + y - 1 - loupeHalfHeight;
            const bool on = px >= 0 && py >= 0 && px < kitMode.width && py < kitMode.height;
            c = {' ', -1, cellColour(on ? screenRgb(px, py) : black)};
        }
}

// What the text area is to show: the picture, the cursor's marks over it, the status line.
void compose() {
    std::fill(pv.next.begin(), pv.next.end(), Cell());
    for (int y = 0; y < pv.height; ++y)
        std::copy_n(pv.picture.begin() + ptrdiff_t(y) * pv.width, pv.width, &nextAt(0, y));
    int cx = 0, cy = 0;
    if (cursorShown(cx, cy)) {
        drawSelection(cx, cy);
        drawLoupe(cx, cy);
        Cell &c = nextAt(cellX(cx), cellY(cy)); // the cursor in its colour now
        c = {0x253c, cellColour(screenRgb(cx, cy)), c.ch == 0x2588 ? c.fg : c.bg};
    }
    const int last = pv.rows - 1;
    for (int x = 0; x < pv.columns && statusText[x]; ++x)
        nextAt(x, last) = {uint32_t(statusText[x]), -1, -1};
}

void appendUtf8(std::string &out, uint32_t ch) {
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xc0 | ch >> 6);
        out += char(0x80 | (ch & 63));
    } else {
        out += char(0xe0 | ch >> 12);
        out += char(0x80 | (ch >> 6 & 63));
        out += char(0x80 | (ch & 63));
    }
}

// The SGR parameters that make `colour` the foreground (38) or the background (48).
void appendColour(std::string &out, int base, int colour) {
    if (colour < 0) {
        out += std::to_string(base + 1);
    } else if (term.trueColour) {
        out += std::to_string(base) + ";2;" + std::to_string(colour >> 16 & 255) + ";" +
               std::to_string(colour >> 8 & 255) + ";" + std::to_string(colour & 255);
    } else {
        out += std::to_string(base) + ";5;" + std::to_string(colour);
    }
}

// The cells that differ from what is shown, written: each run's position once, each colour only
// where it changes and is seen (a space has no foreground, a full block no background).
void appendChanges() {
    int atX = -1, atY = -1, fg = -2, bg = -2;
    for (int y = 0; y < pv.rows; ++y)
        for (int x = 0; x < pv.columns; ++x) {
            const size_t i = size_t(y) * size_t(pv.columns) + size_t(x);
            const Cell &c = pv.next[i];
            if (pv.known && pv.shown[i] == c) continue;
            if (atX != x || atY != y)
                term.out += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
            const bool fgSeen = c.ch != ' ' && c.fg != fg, bgSeen = c.ch != 0x2588 && c.bg != bg;
            if (fgSeen || bgSeen) {
                term.out += "\x1b[";
                if (fgSeen) appendColour(term.out, 38, fg = c.fg);
                if (fgSeen && bgSeen) term.out += ';';
                if (bgSeen) appendColour(term.out, 48, bg = c.bg);
                term.out += 'm';
            }
            appendUtf8(term.out, c.ch);
            pv.shown[i] = c;
            atX = x + 1;
            atY = y;
        }
    pv.known = true;
}

} // namespace

void previewFit() {
    release();
    pv.symbols = chafa_symbol_map_new();
    if (term.narrowSymbols) // the Linux console's font has the halves and the full block
        chafa_symbol_map_add_by_tags(pv.symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_HALF |
                                                                 CHAFA_SYMBOL_TAG_SOLID |
                                                                 CHAFA_SYMBOL_TAG_SPACE));
    else
        chafa_symbol_map_add_by_tags(
            pv.symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(
        pv.symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
    pv.config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(pv.config, term.trueColour ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                                   : CHAFA_CANVAS_MODE_INDEXED_240);
    chafa_canvas_config_set_symbol_map(pv.config, pv.symbols);
    chafa_canvas_config_set_dither_mode(pv.config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(pv.config, FALSE); // each cell from its own
    // A fifth of chafa's search for each cell's symbol: a whole screen of 200 x 60 cells in
    // about 7 ms, not 12, and the picture's runs of one colour come out the same.
    chafa_canvas_config_set_work_factor(pv.config, 0.2f);
    // The picture's cells: the text area less the status line, the screen's shape kept.
    // The text area as far as a screen's pixels can fill it, one a cell at most (a terminal said
    // to be larger takes no more memory than that).
    pv.columns = std::clamp(term.columns, 0, kitMode.width);
    pv.rows = std::clamp(term.rows, 0, kitMode.height + 1);
    const int columns = std::max(pv.columns, 1), rows = std::max(pv.rows - 1, 1);
    const float fontRatio = term.cellWidth > 0 && term.cellHeight > 0
                                ? float(term.cellWidth) / float(term.cellHeight)
                                : 0.5f;
    pv.width = columns;
    pv.height = rows;
    chafa_calc_canvas_geometry(kitMode.width, kitMode.height, &pv.width, &pv.height, fontRatio,
                               FALSE, FALSE);
    pv.width = std::clamp(pv.width, 1, columns);
    pv.height = std::clamp(pv.height, 1, rows);
    // Each sample, and each cell for the mouse, takes the screen pixel at its centre.
    const auto centres = [](std::vector<int> &of, int n, int size) {
        of.resize(size_t(n));
        for (int i = 0; i < n; ++i) of[size_t(i)] = int((2 * i + 1) * int64_t(size) / (2 * n));
    };
    centres(pv.sampleX, pv.width * sub, kitMode.width);
    centres(pv.sampleY, pv.height * sub, kitMode.height);
    term.shownWidth = pv.width;
    term.shownHeight = pv.height;
    centres(term.columnOf, pv.width, kitMode.width);
    centres(term.rowOf, pv.height, kitMode.height);
    term.scaled.clear();
    pv.picture.assign(size_t(pv.width) * size_t(pv.height), Cell());
    pv.sampled.assign(pv.picture.size() * sub * sub, 0xffff);
    const size_t cells = size_t(pv.columns) * size_t(pv.rows);
    pv.shown.assign(cells, Cell());
    pv.next.assign(cells, Cell());
    pv.known = false;
}

void previewAppend(const DirtyRect &changed) {
    if (pv.next.empty() || pv.rows < 2) return;
    redraw(changed);
    compose();
    term.out += "\x1b[0m";
    appendChanges();
    term.out += "\x1b[0m\x1b[" + std::to_string(pv.rows) + ";1H";
}

void previewEnd() { release(); }
