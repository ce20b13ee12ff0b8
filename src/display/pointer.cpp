// The pointer typed as keys: the walk of the cursor, and what the kit sees of the program's
// cursor (pointer.h).
#include <algorithm>
#include <cstdlib>
#include <deque>

#include "graph.h"
#include "key_choice.h"
#include "key_codes.h"
#include "pointer.h"

namespace {

// One axis of a walk, in keystrokes, signed (negative: towards 0): arrows first, then ten-pixel
// keys, then arrows again. Overshooting by one ten-pixel key and coming back is shorter for a
// remainder of 6 to 9; where that key would leave the screen, the arrows back come first, as many
// as keep it on.
struct AxisWalk {
    int before, tens, after;
};
AxisWalk walkAxis(int from, int to, int largest) {
    if (to < from) { // towards 0: the same walk seen from the far edge (the rules are symmetric)
        const AxisWalk w = walkAxis(largest - from, largest - to, largest);
        return {-w.before, -w.tens, -w.after};
    }
    const int a = (to - from) / 10, b = (to - from) % 10, back = 10 - b;
    if (b > 5) {
        const int first = std::max(0, from + 10 * (a + 1) - largest);
        if (first <= std::min(back, from)) return {-first, a + 1, -(back - first)};
    }
    return {0, a, b};
}

void addArrows(std::vector<uint8_t> &keys, int n, int scanBack, int scanOn) {
    for (int i = 0; i < std::abs(n); ++i) {
        keys.push_back(keyExtended);
        keys.push_back(uint8_t(n < 0 ? scanBack : scanOn));
    }
}

void addAxis(std::vector<uint8_t> &keys, AxisWalk w, int tenBack, int tenOn, int scanBack,
             int scanOn) {
    addArrows(keys, w.before, scanBack, scanOn);
    for (int i = 0; i < std::abs(w.tens); ++i)
        keys.push_back(uint8_t(w.tens < 0 ? tenBack : tenOn));
    addArrows(keys, w.after, scanBack, scanOn);
}

// What the kit has seen of the program's cursor.
int16_t cursorX = -1, cursorY = -1; // the pixel the program last read
bool tested = false;                // it has tested for a key since: it waits at a cursor there
bool scanCodeNext = false;          // the last key read was keyExtended: its scan code is read next
int cornersFixed = 0;               // Spaces read at a cursor since a key was last read elsewhere
int16_t anchorX = -1, anchorY = -1; // where the first of them was read
int viewsStored = 0;                // selections completed, less '-' and '*' (the program's posp)
bool startTyped = false;            // Enter typed to start a selection, which has not begun yet
bool zoomStarted = false;           // the last key read away from a cursor starts a zoom, no pixel read since

// What the pointer wants done at the cursor, in order.
struct Action {
    bool fix; // move there and press Space; otherwise only move there
    int x, y;
    int slop; // a fix of the second corner this near the first only moves there
};
std::deque<Action> actions;
bool pressed = false;         // a press not yet released
bool dragging = false;        // it has wandered beyond its slop
bool pressedOnSecond = false; // it began with the first corner fixed
int pressX = 0, pressY = 0, pressSlop = 0;
bool hovering = false;        // the mouse is over the screen, moved since a key of the user's
int hoverX = 0, hoverY = 0;   // where
size_t pointerKeysUnread = 0; // keys the pointer typed that the program has not read yet

int clampX(int x) { return std::clamp(x, 0, graphSys ? int(graphSys->outMaxX) : 0); }
int clampY(int y) { return std::clamp(y, 0, graphSys ? int(graphSys->outMaxY) : 0); }

// A move replaces a move still waiting: the cursor goes where the pointer is now.
void want(bool fix, int x, int y) {
    if (!actions.empty() && !actions.back().fix) actions.pop_back();
    actions.push_back({fix, clampX(x), clampY(y), pressSlop});
}

} // namespace

std::vector<uint8_t> cursorMoveKeys(int x0, int y0, int x1, int y1, int maxX, int maxY) {
    std::vector<uint8_t> keys;
    addAxis(keys, walkAxis(x0, x1, maxX), keyLeft10, keyRight10, scanLeft, scanRight);
    addAxis(keys, walkAxis(y0, y1, maxY), keyUp10, keyDown10, scanUp, scanDown);
    return keys;
}

void pointerPress(int x, int y, int slop) {
    if (!graphSys) return;
    pressed = true;
    dragging = false;
    pressX = clampX(x);
    pressY = clampY(y);
    pressSlop = slop;
    pressedOnSecond = tested && cornersFixed == 1;
    if (!tested && !startTyped) {
        // Away from a cursor the program reads a key to act on: any key but Esc, '-' and '*'
        // starts a selection, and Enter, should it reach a cursor after all, moves nothing.
        const KeySource *source = kitKeySource();
        if (source && source->type) {
            source->type(keyEnter);
            ++pointerKeysUnread;
        }
        startTyped = true;
    }
    want(false, pressX, pressY);
}

void pointerMove(int x, int y) {
    if (!pressed) return;
    x = clampX(x);
    y = clampY(y);
    if (!dragging && std::max(std::abs(x - pressX), std::abs(y - pressY)) > pressSlop) {
        dragging = true;
        if (!pressedOnSecond) want(true, pressX, pressY);
    }
    if (dragging) want(false, x, y);
}

void pointerRelease(int x, int y) {
    if (!pressed) return;
    pointerMove(x, y);
    pressed = false;
    if (dragging)
        want(true, x, y);
    else
        want(true, pressX, pressY);
}

void pointerCancel() {
    pressed = false;
    dragging = false;
    actions.clear();
}

bool pointerHover(int x, int y) {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    const bool before = pointerPreview(x0, y0);
    hovering = true;
    hoverX = clampX(x);
    hoverY = clampY(y);
    return pointerPreview(x1, y1) != before || x1 != x0 || y1 != y0;
}

bool pointerLeft() {
    int x, y;
    const bool shown = pointerPreview(x, y);
    hovering = false;
    return shown;
}

bool pointerPreview(int &x, int &y) {
    if (!hovering || !tested || cornersFixed != 1) return false;
    x = hoverX;
    y = hoverY;
    return true;
}

bool pointerPending() { return !actions.empty(); }

bool cursorShown(int &x, int &y) {
    if (!tested) return false;
    x = cursorX;
    y = cursorY;
    return true;
}

int cornersFixedNow() { return cornersFixed; }

bool selectionAnchor(int &x, int &y) {
    if (!tested || cornersFixed != 1) return false;
    x = anchorX;
    y = anchorY;
    return true;
}

int viewsStoredNow() { return viewsStored; }

void noteGetPixel(int16_t x, int16_t y) {
    cursorX = x;
    cursorY = y;
    tested = false;
    zoomStarted = false; // the selection's cursor (or a picture) is drawn: no refusal
}

bool zoomRefusedNow() { return zoomStarted && !tested; }

void noteKeyTest() {
    if (cursorX < 0) return;
    tested = true;
    startTyped = false;
}

void noteKeyRead(int code) {
    if (pointerKeysUnread > 0)
        --pointerKeysUnread;
    else if (tested || scanCodeNext)
        hovering = false; // the user's own key moves the cursor: it is shown where it goes
    if (scanCodeNext) { // an extended key's second half: read at the cursor the first half left
        scanCodeNext = false;
        tested = false;
        return;
    }
    if (!tested) { // the main loop's key (or the refusal's, after which the program ends)
        cornersFixed = 0;
        startTyped = false; // read: a press may type the next (at a refusal, say)
        // Any key but Esc, '*' and a '-' with a view to go back to starts a zoom.
        zoomStarted = code != keyEsc && code != keyStar && !(code == keyMinus && viewsStored > 0);
        if (code == keyMinus)
            viewsStored = std::max(0, viewsStored - 1);
        else if (code == keyStar)
            viewsStored = 0;
    } else if (code == keySpace) {
        if (++cornersFixed == 1) {
            anchorX = cursorX;
            anchorY = cursorY;
        } else {
            ++viewsStored; // the second corner: the selection's view is pushed on the history
        }
    }
    if (code == keyExtended) {
        scanCodeNext = true; // read next, at the same cursor (or, after the main loop, at the next)
        return;
    }
    tested = false;
}

bool typePointerKeys(const KeySource *source) {
    if (!tested || !source->type || !graphSys) return false;
    while (!actions.empty()) {
        const Action a = actions.front();
        actions.pop_front();
        std::vector<uint8_t> keys =
            cursorMoveKeys(cursorX, cursorY, a.x, a.y, graphSys->outMaxX, graphSys->outMaxY);
        const bool onFirst = cornersFixed == 1 &&
                             std::max(std::abs(a.x - anchorX), std::abs(a.y - anchorY)) <= a.slop;
        if (a.fix && !onFirst) keys.push_back(keySpace);
        if (keys.empty()) continue;
        for (uint8_t k : keys) source->type(k);
        pointerKeysUnread += keys.size();
        return true;
    }
    return false;
}
