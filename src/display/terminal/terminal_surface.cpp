// The terminal surface: the framebuffer shown in the terminal behind standard input, exactly, as
// sixel pictures (every screen colour in a register of its own) or kitty graphics (its colours as
// they are), found by asking the terminal. It is drawn at the top left of the alternate screen,
// 1:1 where it fits and scaled down where it does not; only what changed is sent, at most about 25
// times a second while a picture grows, and a blinking cursor costs a small picture of its band.
// Keys come from standard input through the kit's decoder; the mouse's reports (SGR mode) are
// turned into the program's keys by the pointer core, as the window's are.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "../driver_file.h"
#include "../framebuffer.h"
#include "../palette.h"
#include "../pointer.h"
#include "../signals.h"
#include "../standard_input.h"
#include "../surface.h"
#include "kitty_encode.h"
#include "sixel_encode.h"
#include "terminal_query.h"
#include "terminal_surface.h"

namespace {

constexpr int answerTimeoutMs = 500; // a terminal that has not answered by then never will
constexpr int framePeriodMs = 40;    // the least time between pictures while drawing
constexpr int resizeLookMs = 250;    // how often a key read looks whether the terminal was resized
constexpr int loupeSpan = 15;        // screen pixels across the loupe, the cursor central
constexpr uint16_t loupeFrame = 15;  // its frame's colour: white

enum class Graphics { sixel, kitty };

// A rectangle of the shown picture, x0..x1 by y0..y1; none while x1 < x0.
struct Rect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool operator==(const Rect &) const = default;
};

struct TerminalState {
    TerminalAbilities abilities; // what the terminal said it shows
    Graphics graphics = Graphics::sixel;
    bool pixelMouse = false;           // the mouse reports pixels (SGR-Pixels), not cells
    int cellWidth = 0, cellHeight = 0; // a cell in pixels, for a mouse that reports cells
    bool open = false;                 // in graphics mode
    // The picture as shown: the screen itself at 1:1, or scaled down to the terminal.
    int shownWidth = 0, shownHeight = 0;
    std::vector<uint16_t> scaled;     // the scaled picture (empty at 1:1)
    std::vector<int> columnOf, rowOf; // for each shown column and row, the screen's
    std::vector<uint8_t> rgb;         // each index's colour, three bytes
    Rect loupe;                       // where the loupe is shown (scaled only)
    bool kittyPlaced = false;         // the kitty picture is there to be written into
    // The screen's pixels written since the last picture (none while dirtyX1 < dirtyX0).
    int dirtyX0 = 0;
    int dirtyY0 = 0;
    int dirtyX1 = -1;
    int dirtyY1 = -1;
    unsigned callsSinceClockCheck = 0; // writes and key tests since the clock was last read
    long long lastPictureMs = 0;       // when a picture was last written
    long long pictureGapMs = framePeriodMs;
    std::string out;       // the bytes of the next write
    std::vector<int> keys; // keys read from the terminal or typed by the pointer, not yet read
    size_t keyAt = 0;      // the next of them
    TerminalPictureStats stats;
};

TerminalState term;

// The terminal's size changed (SIGWINCH), or mandex was continued after a stop, since the picture
// was last shown whole.
volatile sig_atomic_t resized = 0;

const KeySource &terminalKeysOf(); // the surface's keys, below

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes all of `bytes` to the terminal; a terminal that is gone takes nothing more, and a signal
// caught while it takes nothing ends the program.
void writeAll(const std::string &bytes) {
    if (!writeTerminal(bytes)) checkCaughtSignal();
}

// What the terminal's graphics modes are undone by: mouse reports off, sixel scrolling back, the
// cursor shown, the main screen back; for kitty graphics the picture deleted first (its id is
// kittyImageId's). Static strings: the fatal signals' handler writes them.
#define MANDEX_RESET_MODES                                                                         \
    "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?80l\x1b[?25h\x1b[?1049l"
constexpr char resetModes[] = MANDEX_RESET_MODES;
// What it takes them up by: the alternate screen, cleared; no text cursor (it would cover pixels
// of the picture); sixel pictures at the top left without scrolling; the mouse's presses, drags
// and releases, in pixels where the terminal reports them so.
#define MANDEX_ENTER_MODES "\x1b[?1049h\x1b[?25l\x1b[?80h\x1b[H\x1b[?1000h\x1b[?1002h\x1b[?1006h"
constexpr char enterModes[] = MANDEX_ENTER_MODES;
constexpr char pixelMouseModes[] = MANDEX_ENTER_MODES "\x1b[?1016h";
#undef MANDEX_ENTER_MODES
constexpr char kittyResetModes[] = "\x1b_Ga=d,d=I,i=1024768,q=2\x1b\\" MANDEX_RESET_MODES;
#undef MANDEX_RESET_MODES

// The reset for the graphics in use.
const char *modesReset() { return term.graphics == Graphics::kitty ? kittyResetModes : resetModes; }

void clearDirty() {
    term.dirtyX0 = term.dirtyY0 = 1 << 30;
    term.dirtyX1 = term.dirtyY1 = -1;
}

// The terminal's text area in pixels, from the kernel or from the terminal's answer; and its
// cells' size, as the terminal said or as the area divided by the rows and columns.
void terminalPixels(int &w, int &h) {
    struct winsize ws = {};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0;
    if (known && ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        w = ws.ws_xpixel;
        h = ws.ws_ypixel;
    } else {
        w = term.abilities.windowWidth;
        h = term.abilities.windowHeight;
    }
    term.cellWidth = term.abilities.cellWidth;
    term.cellHeight = term.abilities.cellHeight;
    if (term.cellWidth <= 0 && known && ws.ws_col > 0) term.cellWidth = w / ws.ws_col;
    if (term.cellHeight <= 0 && known && ws.ws_row > 0) term.cellHeight = h / ws.ws_row;
}

// Chooses 1:1 or the largest scale that fits (the screen's shape kept), within what the terminal
// shows of one sixel picture.
void chooseScale() {
    const int w = kitMode.width, h = kitMode.height;
    int tw = 0, th = 0;
    terminalPixels(tw, th);
    if (term.graphics == Graphics::sixel && term.abilities.sixelWidth > 0) {
        tw = tw > 0 ? std::min(tw, term.abilities.sixelWidth) : term.abilities.sixelWidth;
        th = th > 0 ? std::min(th, term.abilities.sixelHeight) : term.abilities.sixelHeight;
    }
    term.scaled.clear();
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

// The shown rectangle that holds what changed in the screen's x0..x1, y0..y1, refilled from the
// screen where it is scaled.
void shownRect(int &x0, int &y0, int &x1, int &y1) {
    if (term.scaled.empty()) return;
    const auto first = [](const std::vector<int> &of, int v) {
        return int(std::lower_bound(of.begin(), of.end(), v) - of.begin());
    };
    const auto last = [](const std::vector<int> &of, int v) {
        return int(std::upper_bound(of.begin(), of.end(), v) - of.begin()) - 1;
    };
    const int sx0 = first(term.columnOf, x0), sx1 = last(term.columnOf, x1);
    const int sy0 = first(term.rowOf, y0), sy1 = last(term.rowOf, y1);
    for (int y = sy0; y <= sy1; ++y) {
        const uint16_t *row = kitPixels + kitPixelIndex(0, term.rowOf[size_t(y)]);
        uint16_t *to = term.scaled.data() + size_t(y) * size_t(term.shownWidth);
        for (int x = sx0; x <= sx1; ++x) to[x] = row[term.columnOf[size_t(x)]];
    }
    x0 = sx0;
    y0 = sy0;
    x1 = sx1;
    y1 = sy1;
}

// Appends the picture of the shown rectangle x0..x1, y0..y1 to the next write.
void appendRect(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || y1 < y0) return;
    const IndexPicture picture = {term.scaled.empty() ? kitPixels : term.scaled.data(),
                                  term.shownWidth, term.shownHeight,
                                  term.scaled.empty() ? kitStride : 0};
    if (term.graphics == Graphics::sixel) {
        term.out += "\x1b[H"; // the picture's corner, in case the terminal draws at the cursor
        appendSixel(term.out, picture, x0, y0, x1, y1, term.rgb.data());
    } else {
        const bool first = !term.kittyPlaced;
        term.kittyPlaced = true;
        if (first) term.out += "\x1b[H";
        appendKittyUpdate(term.out, picture, x0, y0, x1, y1, term.rgb.data(), first);
    }
    term.stats.pictures++;
}

// The loupe, where the picture is shown scaled down: while the program waits at a cursor, the
// screen pixels around it magnified in a corner away from it, in a white frame, so that a
// one-pixel cursor that the scaling drops is seen. Drawn into the shown picture only (the screen,
// its dumps and the window never hold it); the rectangles it changed are appended.
void updateLoupe() {
    Rect &shown = term.loupe;
    Rect want;
    int cx = 0, cy = 0;
    const int w = term.shownWidth, h = term.shownHeight;
    int zoom = std::min(10, std::min(w, h) / 3 / loupeSpan);
    const bool wanted = !term.scaled.empty() && term.open && cursorShown(cx, cy) && zoom >= 2;
    const int size = loupeSpan * zoom, border = 2, margin = 3 * border;
    if (wanted) {
        const int sx = term.columnOf.empty() ? cx : int(int64_t(cx) * w / kitMode.width);
        const int sy = term.rowOf.empty() ? cy : int(int64_t(cy) * h / kitMode.height);
        want.x0 = sx < w / 2 ? w - size - margin - border : margin - border;
        want.y0 = sy < h / 2 ? h - size - margin - border : margin - border;
        want.x1 = want.x0 + size + 2 * border - 1;
        want.y1 = want.y0 + size + 2 * border - 1;
    }
    if (shown.x1 >= shown.x0 && !(shown == want)) { // the old one: the picture back under it
        for (int y = shown.y0; y <= shown.y1; ++y) {
            const uint16_t *row = kitPixels + kitPixelIndex(0, term.rowOf[size_t(y)]);
            uint16_t *to = term.scaled.data() + size_t(y) * size_t(w);
            for (int x = shown.x0; x <= shown.x1; ++x) to[x] = row[term.columnOf[size_t(x)]];
        }
        appendRect(shown.x0, shown.y0, shown.x1, shown.y1);
    }
    const Rect was = shown;
    shown = want;
    if (!wanted) return;
    // The loupe's pixels; only those that changed are sent (a blink: one magnified pixel).
    Rect changed{w, h, -1, -1};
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
            changed.x0 = std::min(changed.x0, x);
            changed.y0 = std::min(changed.y0, y);
            changed.x1 = std::max(changed.x1, x);
            changed.y1 = std::max(changed.y1, y);
        }
    }
    appendRect(changed.x0, changed.y0, changed.x1, changed.y1);
}

// Writes what changed since the last picture.
void showPicture() {
    const auto started = std::chrono::steady_clock::now();
    int x0 = term.dirtyX0, y0 = term.dirtyY0, x1 = term.dirtyX1, y1 = term.dirtyY1;
    clearDirty();
    shownRect(x0, y0, x1, y1);
    term.out.clear();
    appendRect(x0, y0, x1, y1);
    updateLoupe();
    const auto encoded = std::chrono::steady_clock::now();
    term.stats.encodeSeconds += std::chrono::duration<double>(encoded - started).count();
    writeAll(term.out);
    term.stats.bytes += term.out.size();
    term.lastPictureMs = nowMs();
    // Where the terminal takes its pictures slowly (a slow link), show fewer of them rather than
    // hold the drawing up: at most about a fifth of the time goes into writing them.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    term.pictureGapMs = std::max<long long>(framePeriodMs, ms * 4);
}

bool needsPicture() { return term.dirtyX1 >= term.dirtyX0; }

// Everything again, at the scale the terminal's size now takes: after it was resized, or once at
// the start.
void showWholePicture() {
    resized = 0;
    chooseScale();
    term.loupe = Rect();
    std::string clear = "\x1b[2J";
    if (term.kittyPlaced) appendKittyDelete(clear);
    term.kittyPlaced = false;
    writeAll(clear);
    term.dirtyX0 = term.dirtyY0 = 0;
    term.dirtyX1 = kitMode.width - 1;
    term.dirtyY1 = kitMode.height - 1;
    showPicture();
}

// How long until the next picture is due (0: now). Whole pictures after resizes wait for it too,
// so that resizes without end take no more of the time than a growing picture, and keys are read
// between them.
long long msToNextPicture() {
    return std::max(0LL, term.lastPictureMs + term.pictureGapMs - nowMs());
}

// Shows what changed, the whole picture after a resize once it is due.
void showChanges() {
    if (resized) {
        if (msToNextPicture() == 0) showWholePicture();
    } else if (needsPicture()) {
        showPicture();
    }
}

void pictureWhenDue() {
    term.callsSinceClockCheck = 0;
    if ((resized || needsPicture()) && msToNextPicture() == 0) showChanges();
}

inline void tick() {
    if (++term.callsSinceClockCheck < callsPerClockCheck) return;
    pictureWhenDue();
}

// A mouse report, "[<b;x;yM" for a press or a move, "m" at the end for a release (SGR mode), in
// cells or, with SGR-Pixels, in the terminal's pixels; handed to the pointer core in the screen's.
bool mouseReport(const std::string &seq) {
    if (!term.open || seq.size() < 7 || seq[0] != '[' || seq[1] != '<') return false;
    const char final = seq.back();
    if (final != 'M' && final != 'm') return false;
    int n[3] = {0, 0, 0}, at = 0;
    for (size_t i = 2; i + 1 < seq.size(); ++i) {
        const char ch = seq[i];
        if (ch == ';') {
            if (++at > 2) return false;
        } else if (ch >= '0' && ch <= '9') {
            if (n[at] < 100000) n[at] = n[at] * 10 + (ch - '0');
        } else {
            return false;
        }
    }
    if (at != 2) return false;
    const int button = n[0];
    if (button & 64) return true; // the wheel: nothing
    // SGR-Pixels counts from 1 as cells do; each bounded by the largest terminal, in 64 bits.
    int64_t px = std::min(n[1], maxTerminalPixels) - 1, py = std::min(n[2], maxTerminalPixels) - 1;
    int64_t slop = 2;
    if (!term.pixelMouse) { // the cell's centre
        const int cw = std::clamp(term.cellWidth, 1, maxCellPixels);
        const int ch = std::clamp(term.cellHeight, 1, maxCellPixels);
        px = std::min<int64_t>(px * cw + cw / 2, maxTerminalPixels);
        py = std::min<int64_t>(py * ch + ch / 2, maxTerminalPixels);
        slop = std::max(cw, ch);
    }
    // The terminal's pixels as the screen's.
    if (!term.scaled.empty()) {
        px = px < term.shownWidth ? term.columnOf[size_t(std::max<int64_t>(px, 0))] : kitMode.width;
        py = py < term.shownHeight ? term.rowOf[size_t(std::max<int64_t>(py, 0))] : kitMode.height;
        slop = std::min<int64_t>(slop * kitMode.width / term.shownWidth, maxTerminalPixels);
    }
    if ((button & 3) != 0 && !(button & 32)) return true; // other buttons: nothing
    const int x = int(px), y = int(py);
    if (final == 'm')
        pointerRelease(x, y);
    else if (button & 32)
        pointerMove(x, y);
    else
        pointerPress(x, y, int(slop));
    return true;
}

bool terminalProbe(std::string &why) {
    if (!isatty(STDIN_FILENO)) {
        why = "standard input is not a terminal";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        why = "standard output is not a terminal";
        return false;
    }
    // The Linux console shows no pictures, and would print the kitty query's payload as text.
    const char *type = std::getenv("TERM");
    if (type && std::string(type) == "linux") {
        why = "the Linux console shows no sixel or kitty graphics";
        return false;
    }
    term.abilities = askTerminal(answerTimeoutMs);
    const TerminalAbilities &a = term.abilities;
    if (!a.answered) {
        why = "the terminal did not answer";
        return false;
    }
    // Sixel where the terminal has it with a register for every colour (the pictures shown in a
    // real terminal here); else kitty graphics, in kitty itself: the updates are edits of the
    // picture's frame, which other terminals of its protocol may not carry out (Ghostty has no
    // frames), and a picture that stopped at its first frame would be no picture at all.
    const bool sixelExact = a.sixel && kitMode.colours <= 1024 &&
                            (a.colourRegisters == 0 || a.colourRegisters >= kitMode.colours);
    const bool kittyFrames = a.kitty && a.name.starts_with("kitty");
    if (sixelExact) {
        term.graphics = Graphics::sixel;
    } else if (kittyFrames) {
        term.graphics = Graphics::kitty;
    } else if (a.sixel) {
        why = kitMode.colours > 1024
                  ? "sixel pictures have no more than 1024 colours"
                  : "the terminal's sixel pictures have " + std::to_string(a.colourRegisters) +
                        " colours, fewer than the screen's " + std::to_string(kitMode.colours);
        return false;
    } else if (a.kitty) {
        why = "the terminal shows kitty graphics, but only kitty itself is known to edit them";
        return false;
    } else {
        why = "the terminal shows no sixel or kitty graphics";
        return false;
    }
    term.pixelMouse = a.pixelMouse;
    return true;
}

int terminalInit() {
    enterScreen();
    term.rgb.resize(size_t(std::max(kitMode.colours, 1)) * 3);
    for (int k = 0; k < kitMode.colours; ++k) {
        const Rgb c = displayColour(k, kitMode.colours);
        term.rgb[size_t(k) * 3] = c.r;
        term.rgb[size_t(k) * 3 + 1] = c.g;
        term.rgb[size_t(k) * 3 + 2] = c.b;
    }
    term.stats = TerminalPictureStats();
    term.keys.clear();
    term.keyAt = 0;
    term.open = true;
    setTerminalResetText(modesReset());
    setUnknownSequenceHook(mouseReport);
    // After Ctrl-Z and fg, the modes again and the whole picture (the stop reset them).
    const char *modes = term.pixelMouse ? pixelMouseModes : enterModes;
    setTerminalResumeText(modes, &resized);
    writeAll(modes);
    watchResizes(&resized); // a resized terminal gets the picture again, at its new scale
    term.kittyPlaced = false;
    showWholePicture();
    return 0;
}

// Keys typed into the surface and not yet read stay: the kit's key read takes them first.
void terminalDeInit() {
    if (!term.open) return;
    if (needsPicture()) showPicture(); // the last writes too: the cursor's pixel put back
    watchResizes(nullptr);
    term.open = false;
    leaveScreen();
    setUnknownSequenceHook(nullptr);
    writeAll(std::string("\x1b[2J") + modesReset());
    setTerminalResumeText(nullptr, nullptr);
    setTerminalResetText(nullptr);
}

uint16_t terminalGetPixel(int16_t x, int16_t y) { return kitPixels[kitPixelIndex(x, y)]; }

void terminalPutPixel(int16_t x, int16_t y, uint16_t colour) {
    kitPixels[kitPixelIndex(x, y)] = colour;
    term.dirtyX0 = std::min(term.dirtyX0, int(x));
    term.dirtyX1 = std::max(term.dirtyX1, int(x));
    term.dirtyY0 = std::min(term.dirtyY0, int(y));
    term.dirtyY1 = std::max(term.dirtyY1, int(y));
    checkCaughtSignal();
    tick();
}

bool queuedKey() { return term.keyAt < term.keys.size(); }

int takeKey() {
    const int k = term.keys[term.keyAt++];
    if (term.keyAt == term.keys.size()) {
        term.keys.clear();
        term.keyAt = 0;
    }
    return k;
}

// Takes what standard input has, when it has something: a key into the queue (an extended key
// with its scan code), or a mouse report to the pointer core.
void takeInput() {
    if (!standardInputKeys.waiting()) return;
    const int k = standardInputKeys.read(); // -1: a mouse report, taken
    if (k < 0) return;
    term.keys.push_back(k);
    if (k == 0) term.keys.push_back(standardInputKeys.read());
}

// Shows what was drawn, then waits for a key from the terminal or the pointer's.
// A key typed is taken before any picture is shown: a flood of resizes, each a whole picture, does
// not hold it back.
int terminalReadKey() {
    while (!queuedKey()) {
        if (!term.open) return standardInputKeys.read();
        takeInput();
        if (queuedKey()) break;
        showChanges();
        standardInputKeys.idle(resized ? int(std::max(1LL, msToNextPicture())) : resizeLookMs);
        takeInput();
        typePointerKeys(&terminalKeysOf());
    }
    return takeKey();
}

bool terminalKeyWaiting() {
    if (queuedKey()) return true;
    if (!term.open) return false;
    takeInput(); // before a picture that a resize may make whole; one taken meanwhile waits
    if (!queuedKey()) tick();
    return queuedKey();
}

// Shows the cursor's new colour and waits up to ms for a key, or for the pointer's.
void terminalIdle(int ms) {
    if (!term.open) return;
    const long long end = nowMs() + ms;
    for (;;) {
        takeInput(); // a key first: no picture made whole by a resize before it
        if (queuedKey()) return;
        showChanges();
        const long long left = end - nowMs();
        if (left <= 0 || pointerPending()) return;
        standardInputKeys.idle(int(resized ? std::clamp(msToNextPicture(), 1LL, left) : left));
    }
}

void terminalType(int code) { term.keys.push_back(code); }

const KeySource terminalKeys = {terminalReadKey, terminalKeyWaiting, terminalIdle, terminalType};

const KeySource &terminalKeysOf() { return terminalKeys; }

} // namespace

TerminalPictureStats terminalPictureStats() { return term.stats; }

extern const Surface terminalSurface = {
    "terminal",
    terminalProbe,
    {terminalInit, terminalDeInit, terminalGetPixel, terminalPutPixel, 0, 0, 0},
    &terminalKeys,
    nullptr, // its texts are shown as text, in the terminal
};
