// The terminal surface's picture: the screen fitted into the terminal's text area (1:1 where it
// fits, scaled down where it does not), what changed of it written as sixel or kitty pictures at
// most about 25 times a second while a picture grows, and the loupe over a scaled picture at a
// waiting cursor. The preview's cells are terminal_preview.cpp's.
#include <algorithm>
#include <chrono>
#include <numeric>
#include <sys/ioctl.h>
#include <unistd.h>

#include "../framebuffer.h"
#include "../driver_mode.h"
#include "../pointer.h"
#include "../signals.h"
#include "../standard_input.h"
#include "kitty_encode.h"
#include "sixel_encode.h"
#include "terminal_state.h"

namespace {

constexpr int framePeriodMs = 40;   // the least time between pictures while drawing
constexpr int loupeSpan = 15;       // screen pixels across the loupe, the cursor central
constexpr uint16_t loupeFrame = 15; // its frame's colour: white
constexpr int sixelBand = 6;        // rows a sixel band holds
constexpr int settleMs = 200;       // how long after its last picture kitty's is placed again

// The terminal's text area in cells, and a cell's size in pixels: as the terminal said (CSI 16 t),
// else the text area as it said (CSI 14 t) or as the kernel has it, divided by the cells. The
// kernel's pixels may hold the window's border (xterm's), so the text area is the cells' own.
void measureTextArea() {
    struct winsize ws = {};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0;
    const TerminalAbilities &a = term.abilities;
    const int cw = std::max(a.cellWidth, 1), ch = std::max(a.cellHeight, 1);
    term.columns = known ? ws.ws_col : a.windowWidth / cw;
    term.rows = known ? ws.ws_row : a.windowHeight / ch;
    const int cols = std::max(term.columns, 1), rows = std::max(term.rows, 1);
    const int pixelsWide = a.windowWidth > 0 ? a.windowWidth : known ? ws.ws_xpixel : 0;
    const int pixelsHigh = a.windowHeight > 0 ? a.windowHeight : known ? ws.ws_ypixel : 0;
    term.cellWidth = a.cellWidth > 0 ? a.cellWidth : pixelsWide / cols;
    term.cellHeight = a.cellHeight > 0 ? a.cellHeight : pixelsHigh / rows;
    // Cells of no pixels (a size that makes no sense): the pixels as they are.
    term.areaWidth = term.cellWidth > 0 ? cols * term.cellWidth : pixelsWide;
    term.areaHeight = term.cellHeight > 0 ? rows * term.cellHeight : pixelsHigh;
}

// The pixels a picture may take: the text area; for sixel, no band starting in its last row
// (xterm draws none there), and no more than the terminal shows of one sixel picture.
void pictureArea(int &tw, int &th) {
    tw = term.areaWidth;
    th = term.areaHeight;
    if (term.graphics != Graphics::sixel || tw <= 0 || th <= 0) return;
    if (term.cellHeight > 0 && term.rows > 1) {
        const int lastRowTop = (term.rows - 1) * term.cellHeight;
        th = std::min(th, (lastRowTop + sixelBand - 1) / sixelBand * sixelBand);
    }
    if (term.abilities.sixelWidth > 0) {
        tw = std::min(tw, term.abilities.sixelWidth);
        th = std::min(th, term.abilities.sixelHeight);
    }
}

// Where the text cursor waits while sixel pictures are shown: out of the picture's way (mlterm
// draws it though it is hidden), in the last column where the picture leaves it free, else in the
// last row.
std::string parkCursor() {
    if (term.columns <= 0 || term.rows <= 0) return "";
    const bool columnFree =
        term.cellWidth > 0 && term.shownWidth <= (term.columns - 1) * term.cellWidth;
    return columnFree ? "\x1b[1;" + std::to_string(term.columns) + "H"
                      : "\x1b[" + std::to_string(term.rows) + ";1H";
}

// Chooses 1:1 or the largest scale that fits (the screen's shape kept).
void chooseScale() {
    const int w = kitMode.width, h = kitMode.height;
    int tw = 0, th = 0;
    pictureArea(tw, th);
    term.scaled.clear();
    term.columnOf.clear();
    term.rowOf.clear();
    term.shownWidth = w;
    term.shownHeight = h;
    if (tw <= 0 || th <= 0 || (w <= tw && h <= th)) return; // fits, or nothing known: 1:1
    const double f = std::min(double(tw) / w, double(th) / h);
    term.shownWidth = std::max(1, int(w * f));
    term.shownHeight = std::max(1, int(h * f));
    term.columnOf.resize(size_t(term.shownWidth));
    term.rowOf.resize(size_t(term.shownHeight));
    // Each shown pixel takes the screen pixel at its centre.
    for (int x = 0; x < term.shownWidth; ++x)
        term.columnOf[size_t(x)] = int((2 * x + 1) * int64_t(w) / (2 * term.shownWidth));
    for (int y = 0; y < term.shownHeight; ++y)
        term.rowOf[size_t(y)] = int((2 * y + 1) * int64_t(h) / (2 * term.shownHeight));
    term.scaled.assign(size_t(term.shownWidth) * size_t(term.shownHeight), 0);
}

// The shown rectangle that holds what changed in the screen's rectangle r, refilled from the
// screen where it is scaled.
DirtyRect shownRect(DirtyRect r) {
    if (term.scaled.empty() || r.empty()) return r;
    const auto first = [](const std::vector<int> &of, int v) {
        return int(std::lower_bound(of.begin(), of.end(), v) - of.begin());
    };
    const auto last = [](const std::vector<int> &of, int v) {
        return int(std::upper_bound(of.begin(), of.end(), v) - of.begin()) - 1;
    };
    const DirtyRect s = rectOf(first(term.columnOf, r.x0), first(term.rowOf, r.y0),
                               last(term.columnOf, r.x1), last(term.rowOf, r.y1));
    for (int y = s.y0; y <= s.y1; ++y) {
        const uint16_t *row = kitPixels + kitPixelIndex(0, term.rowOf[size_t(y)]);
        uint16_t *to = term.scaled.data() + size_t(y) * size_t(term.shownWidth);
        for (int x = s.x0; x <= s.x1; ++x) to[x] = row[term.columnOf[size_t(x)]];
    }
    return s;
}

// The sixel picture that shows the shown rectangle r where the terminal's pictures take whole
// cells: from the corner (the terminal draws each one there) to the end of r's last column of
// cells and to the first row below r where a band and a row of cells end together (else the
// picture's bottom), so every cell it takes is drawn whole again.
DirtyRect wholeCells(const DirtyRect &r) {
    const int w = term.shownWidth, h = term.shownHeight;
    const int cw = term.cellWidth, rows = std::lcm(sixelBand, std::max(term.cellHeight, 0));
    const int x1 = cw > 0 ? std::min(w - 1, (r.x1 / cw + 1) * cw - 1) : w - 1;
    const int y1 = rows > 0 ? std::min(h - 1, (r.y1 / rows + 1) * rows - 1) : h - 1;
    return rectOf(0, 0, x1, y1);
}

// Appends the picture of the shown rectangle r to the next write.
void appendRect(const DirtyRect &given) {
    if (given.empty()) return;
    const bool wholeCellsOnly = term.graphics == Graphics::sixel && term.sixelTakesCells;
    const DirtyRect r = wholeCellsOnly ? wholeCells(given) : given;
    const IndexPicture picture = {term.scaled.empty() ? kitPixels : term.scaled.data(),
                                  term.shownWidth, term.shownHeight,
                                  term.scaled.empty() ? kitStride : 0};
    if (term.graphics == Graphics::sixel) {
        term.out += "\x1b[H"; // the picture's corner, in case the terminal draws at the cursor
        appendSixel(term.out, picture, r.x0, r.y0, r.x1, r.y1, term.rgb.data());
    } else {
        const bool first = !term.kittyPlaced;
        term.kittyPlaced = true;
        if (!first) term.kittyEdited += int64_t(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        if (first) term.out += "\x1b[H";
        appendKittyUpdate(term.out, picture, r.x0, r.y0, r.x1, r.y1, term.rgb.data(), first);
    }
}

// Where the loupe goes now: in the corner of the shown picture away from the cursor at (cx, cy),
// `size` pixels of the screen magnified inside a frame of `border`.
DirtyRect loupePlace(int cx, int cy, int size, int border) {
    const int w = term.shownWidth, h = term.shownHeight, margin = 3 * border;
    const int sx = int(int64_t(cx) * w / kitMode.width), sy = int(int64_t(cy) * h / kitMode.height);
    const int x0 = sx < w / 2 ? w - size - margin - border : margin - border;
    const int y0 = sy < h / 2 ? h - size - margin - border : margin - border;
    return rectOf(x0, y0, x0 + size + 2 * border - 1, y0 + size + 2 * border - 1);
}

// The loupe, where the picture is shown scaled down: while the program waits at a cursor, the
// screen pixels around it magnified in a corner away from it, in a white frame, so that a
// one-pixel cursor that the scaling drops is seen. Drawn into the shown picture only (the screen,
// its dumps and the window never hold it); the rectangles it changed are appended.
void updateLoupe() {
    DirtyRect &shown = term.loupe;
    int cx = 0, cy = 0;
    const int w = term.shownWidth, h = term.shownHeight;
    const int zoom = std::min(10, std::min(w, h) / 3 / loupeSpan);
    const bool wanted = !term.scaled.empty() && term.open && cursorShown(cx, cy) && zoom >= 2;
    const int size = loupeSpan * zoom, border = 2;
    const DirtyRect want = wanted ? loupePlace(cx, cy, size, border) : DirtyRect();
    if (!shown.empty() && !(shown == want)) { // the old one: the picture back under it
        for (int y = shown.y0; y <= shown.y1; ++y) {
            const uint16_t *row = kitPixels + kitPixelIndex(0, term.rowOf[size_t(y)]);
            uint16_t *to = term.scaled.data() + size_t(y) * size_t(w);
            for (int x = shown.x0; x <= shown.x1; ++x) to[x] = row[term.columnOf[size_t(x)]];
        }
        appendRect(shown);
    }
    const DirtyRect was = shown;
    shown = want;
    if (!wanted) return;
    // The loupe's pixels; only those that changed are sent (a blink: one magnified pixel).
    DirtyRect changed;
    const int left = cx - loupeSpan / 2, top = cy - loupeSpan / 2;
    for (int y = want.y0; y <= want.y1; ++y) {
        uint16_t *to = term.scaled.data() + size_t(y) * size_t(w);
        for (int x = want.x0; x <= want.x1; ++x) {
            const int ix = x - want.x0 - border, iy = y - want.y0 - border;
            uint16_t k = loupeFrame;
            if (ix >= 0 && iy >= 0 && ix < size && iy < size) {
                const int px = left + ix / zoom, py = top + iy / zoom;
                k = px < 0 || py < 0 || px >= kitMode.width || py >= kitMode.height
                        ? 0
                        : kitPixels[kitPixelIndex(px, py)];
            }
            if (to[x] == k && was == want) continue;
            to[x] = k;
            changed.add(x, y);
        }
    }
    appendRect(changed);
}

// Once the pictures have stopped: kitty under load may leave edits of a picture's frame unseen
// or undone (seen in one run of twenty: a zoom's first columns shown, the rest never), so after
// edits of more than a few blinks the whole picture is sent again (about 170 KB, once a picture),
// and after fewer the picture is placed again.
void settleKitty() {
    term.kittySettled = true;
    if (term.kittyEdited > 4096) {
        term.kittyPlaced = false; // the next picture is the whole one, in place of the edited
        term.dirty = rectOf(0, 0, kitMode.width - 1, kitMode.height - 1);
        showPicture();
        term.kittySettled = true;
    } else {
        std::string again = "\x1b[H";
        appendKittyPlace(again);
        writeAll(again);
    }
    term.kittyEdited = 0;
}

} // namespace

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes all of `bytes` to the terminal; a terminal that is gone takes nothing more, and a signal
// caught while it takes nothing ends the program.
void writeAll(const std::string &bytes) {
    if (!writeTerminal(bytes)) checkCaughtSignal();
}

long long msToNextPicture() {
    return std::max(0LL, term.lastPictureMs + term.pictureGapMs - nowMs());
}

void showPicture() {
    const long long started = nowMs();
    const DirtyRect changed = term.dirty;
    term.dirty.clear();
    term.out.clear();
    if (term.graphics == Graphics::preview) {
        previewAppend(changed);
    } else {
        appendRect(shownRect(changed));
        updateLoupe();
        if (term.graphics == Graphics::sixel) term.out += parkCursor();
        // kitty (0.26) redraws its window for a new placement of a picture, not for an edit of
        // its frame: the picture placed again where it is shows the edits at once.
        if (term.graphics == Graphics::kitty && !term.out.empty()) {
            term.out += "\x1b[H";
            appendKittyPlace(term.out);
            term.kittySettled = false;
        }
    }
    writeAll(term.out);
    term.lastPictureMs = nowMs();
    // Where the terminal takes its pictures slowly (a slow link), show fewer of them rather than
    // hold the drawing up: at most about a fifth of the time goes into writing them.
    term.pictureGapMs = std::max<long long>(framePeriodMs, (term.lastPictureMs - started) * 4);
}

void showWholePicture() {
    const bool resized = terminalResized;
    terminalResized = 0;
    measureTextArea();
    term.loupe = DirtyRect();
    std::string clear = "\x1b[2J";
    // After a resize, the pixel sizes asked again: a new cell size (a new font), or a new bound of
    // sixel pictures, fits it again.
    if (resized && term.graphics == Graphics::sixel) clear += "\x1b[?2;1;0S";
    if (resized && term.graphics != Graphics::preview) clear += "\x1b[14t\x1b[16t";
    if (term.kittyPlaced) appendKittyDelete(clear);
    term.kittyPlaced = false;
    writeAll(clear);
    if (term.graphics == Graphics::preview)
        previewFit();
    else
        chooseScale();
    term.dirty = rectOf(0, 0, kitMode.width - 1, kitMode.height - 1);
    showPicture();
}

void showChanges() {
    if (terminalResized) {
        if (msToNextPicture() == 0) showWholePicture();
    } else if (needsPicture()) {
        showPicture();
    } else if (!term.kittySettled && nowMs() - term.lastPictureMs >= settleMs) {
        settleKitty();
    }
}

void pictureWhenDue() {
    term.callsSinceClockCheck = 0;
    if ((terminalResized || needsPicture()) && msToNextPicture() == 0) showChanges();
}
