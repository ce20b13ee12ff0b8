// The terminal surface's state, one struct, and what its files call of each other: the surface
// (terminal_surface.cpp) enters and leaves graphics mode, the probe (terminal_probe.cpp) finds
// what the terminal shows, the input (terminal_input.cpp) turns standard input into keys and
// pointer events and owns the loop that waits and shows, the picture (terminal_picture.cpp) and
// the preview (terminal_preview.cpp) show the screen. Calls run that way only.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "../dirty_rect.h"
#include "../key_source.h"
#include "../surface.h"
#include "terminal_query.h"

// How the screen is shown: exact sixel or kitty pictures, or a preview in text cells.
enum class Graphics { sixel, kitty, preview };

struct TerminalState {
    TerminalAbilities abilities; // what the terminal said it shows
    Graphics graphics = Graphics::sixel;
    bool pixelMouse = false;    // the mouse reports pixels (SGR-Pixels), not cells
    bool mouseFromZero = false; // those pixels count from 0 (kitty), not from 1 (xterm)
    bool trueColour = false;    // the preview's cells in 24-bit colour, else in the 256 colours
    bool narrowSymbols = false; // the preview keeps to the block symbols every font has
    // A sixel picture takes the cells under it whole, what it leaves clear in them shown as the
    // background, not as the picture that was there (mlterm).
    bool sixelTakesCells = false;
    int cellWidth = 0, cellHeight = 0; // a cell in pixels, for a mouse that reports cells
    int columns = 0, rows = 0;         // the text area in cells
    int areaWidth = 0, areaHeight = 0; // and in pixels (0: not known)
    bool open = false;                 // in graphics mode
    // The picture as shown: the screen itself at 1:1, or scaled down to the terminal (for the
    // preview: one shown pixel a cell).
    int shownWidth = 0, shownHeight = 0;
    std::vector<uint16_t> scaled;      // the scaled picture (empty at 1:1)
    std::vector<int> columnOf, rowOf;  // for each shown column and row, the screen's
    std::vector<uint8_t> rgb;          // each index's colour, three bytes
    DirtyRect loupe;                   // where the loupe is shown (scaled only)
    bool kittyPlaced = false;          // the kitty picture is there to be written into
    bool kittySettled = true;          // placed again since the last picture's edits settled
    long long kittyEdited = 0;         // pixels its edits have written since then
    DirtyRect dirty;                   // the screen's pixels written since the last picture
    unsigned callsSinceClockCheck = 0; // writes and key tests since the clock was last read
    long long lastPictureMs = 0;       // when a picture was last written
    long long pictureGapMs = 40;
    std::string out;       // the bytes of the next write
    std::vector<int> keys; // keys read from the terminal or typed by the pointer, not yet read
    size_t keyAt = 0;      // the next of them
};

extern TerminalState term;

// The terminal's size changed (SIGWINCH), or mandex was continued after a stop, since the picture
// was last shown whole.
extern volatile sig_atomic_t terminalResized;

// terminal_probe.cpp: whether the terminal shows the screen, and how (term.graphics); why not.
bool terminalProbe(std::string &why);

// terminal_input.cpp: the surface's keys, and the hook that takes the mouse's reports and the
// answers to the size asked again.
extern const KeySource terminalKeys;
bool terminalSequence(const std::string &sequence);

// terminal_picture.cpp: writing to the terminal, and showing what changed (the whole picture at
// the scale the terminal's size now takes, after a resize or at the start).
long long nowMs();
void writeAll(const std::string &bytes);
void showPicture();
void showWholePicture();
// Shows what changed, the whole picture after a resize once it is due.
void showChanges();
// How long until the next picture is due (0: now). Whole pictures after resizes wait for it too,
// so that resizes without end take no more of the time than a growing picture, and keys are read
// between them.
long long msToNextPicture();
void pictureWhenDue();
inline bool needsPicture() { return !term.dirty.empty(); }
inline void tick() {
    if (++term.callsSinceClockCheck < callsPerClockCheck) return;
    pictureWhenDue();
}

// terminal_preview.cpp: the preview's cells for the text area (its size in term.columns and
// term.rows), and what changed of them (the whole of them after previewFit).
void previewFit();
void previewAppend(const DirtyRect &changed);
void previewEnd();
