// The terminal surface's input and its loop: keys from standard input through the kit's decoder,
// the mouse's reports (SGR mode) turned into the program's keys by the pointer core as the
// window's are, the terminal's answers when its size is asked again; and the waits for a key,
// which show what was drawn first.
#include <algorithm>
#include <vector>

#include "../driver_mode.h"
#include "../pointer.h"
#include "../standard_input.h"
#include "terminal_state.h"

namespace {

constexpr int resizeLookMs = 250; // how often a key read looks whether the terminal was resized

// The numbers of "b;x;y" ended by `final` in seq[from..], or false when it is not that shape.
bool threeNumbers(const std::string &seq, size_t from, int n[3]) {
    int at = 0;
    n[0] = n[1] = n[2] = 0;
    for (size_t i = from; i + 1 < seq.size(); ++i) {
        const char ch = seq[i];
        if (ch == ';') {
            if (++at > 2) return false;
        } else if (ch >= '0' && ch <= '9') {
            if (n[at] < 100000) n[at] = n[at] * 10 + (ch - '0');
        } else {
            return false;
        }
    }
    return at == 2;
}

// The answers to the sizes asked again after a resize, "[4;h;wt" (the text area), "[6;h;wt" (a
// cell) and "[?2;0;w;hS" (the largest sixel picture, which xterm bounds by its window): a new size
// fits the picture again.
bool sizeAnswer(const std::string &seq) {
    int n[3];
    TerminalAbilities &a = term.abilities;
    if (seq.starts_with("[?2;0;") && seq.back() == 'S' && threeNumbers(seq, 4, n)) {
        if (n[1] != a.sixelWidth || n[2] != a.sixelHeight) {
            a.sixelWidth = n[1];
            a.sixelHeight = n[2];
            terminalResized = 1;
        }
        return true;
    }
    if (seq.size() < 6 || seq[0] != '[' || seq.back() != 't' || !threeNumbers(seq, 1, n))
        return false;
    if (n[0] == 6 && n[1] > 0 && n[2] > 0 && (n[1] != a.cellHeight || n[2] != a.cellWidth)) {
        a.cellHeight = n[1];
        a.cellWidth = n[2];
        terminalResized = 1;
    } else if (n[0] == 4 && n[1] > 0 && n[2] > 0 &&
               (n[1] != a.windowHeight || n[2] != a.windowWidth)) {
        a.windowHeight = n[1];
        a.windowWidth = n[2];
        if (a.cellWidth <= 0) terminalResized = 1; // the cells are measured from it
    }
    return n[0] == 4 || n[0] == 6;
}

// A mouse report, "[<b;x;yM" for a press or a move, "m" at the end for a release (SGR mode), in
// cells or, with SGR-Pixels, in the terminal's pixels; handed to the pointer core in the screen's.
bool mouseReport(const std::string &seq) {
    if (seq.size() < 7 || seq[0] != '[' || seq[1] != '<') return false;
    const char final = seq.back();
    int n[3];
    if ((final != 'M' && final != 'm') || !threeNumbers(seq, 2, n)) return false;
    const int button = n[0];
    if (button & 64) return true; // the wheel: nothing
    // Cells count from 1, and so do xterm's pixels; kitty's pixels count from 0. Each is bounded
    // by the largest terminal, in 64 bits.
    const int from = term.pixelMouse && term.mouseFromZero ? 0 : 1;
    int64_t px = std::min(n[1], maxTerminalPixels) - from;
    int64_t py = std::min(n[2], maxTerminalPixels) - from;
    int64_t slop = 2;
    if (term.graphics == Graphics::preview) { // a cell is a shown pixel
        slop = 1;
    } else if (!term.pixelMouse) { // the cell's centre
        const int cw = std::clamp(term.cellWidth, 1, maxCellPixels);
        const int ch = std::clamp(term.cellHeight, 1, maxCellPixels);
        px = std::min<int64_t>(px * cw + cw / 2, maxTerminalPixels);
        py = std::min<int64_t>(py * ch + ch / 2, maxTerminalPixels);
        slop = std::max(cw, ch);
    }
    // The shown pixels as the screen's.
    if (!term.columnOf.empty()) {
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
        standardInputKeys.idle(terminalResized ? int(std::max(1LL, msToNextPicture()))
                                               : resizeLookMs);
        takeInput();
        typePointerKeys(&terminalKeys);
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
        standardInputKeys.idle(
            int(terminalResized ? std::clamp(msToNextPicture(), 1LL, left) : left));
    }
}

void terminalType(int code) { term.keys.push_back(code); }

} // namespace

bool terminalSequence(const std::string &sequence) {
    return term.open && (mouseReport(sequence) || sizeAnswer(sequence));
}

const KeySource terminalKeys = {terminalReadKey, terminalKeyWaiting, terminalIdle, terminalType};
