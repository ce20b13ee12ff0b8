// A pointer choosing corners through the program's keys: the walk of the cursor against the
// program's own key rules, and whole selections made by taps and drags in-process.
#include <algorithm>
#include <array>
#include <deque>
#include <gtest/gtest.h>
#include <queue>
#include <string>
#include <vector>

#include "support.h"
#include "../src/display/key_codes.h"
#include "../src/display/key_choice.h"
#include "../src/display/keyboard.h"
#include "../src/display/loaded_driver.h"
#include "../src/display/pointer.h"
#include "../src/display/surface.h"
#include "../src/render/render.h"

namespace {

// Where the program's cursor goes for one key (chPoint's rules), on a screen of largest column
// and row mx, my; an arrow is keyExtended then its scan code.
struct Cursor {
    int x, y;
};
Cursor applyKeys(Cursor c, const std::vector<uint8_t> &keys, int mx, int my) {
    for (size_t i = 0; i < keys.size(); ++i) {
        switch (keys[i]) {
        case keyUp10: c.y -= c.y >= 10 ? 10 : 0; break;
        case keyDown10: c.y += c.y <= my - 10 ? 10 : 0; break;
        case keyLeft10: c.x -= c.x >= 10 ? 10 : 0; break;
        case keyRight10: c.x += c.x <= mx - 10 ? 10 : 0; break;
        case keyExtended:
            switch (keys[++i]) {
            case scanUp: c.y -= c.y > 0; break;
            case scanDown: c.y += c.y < my; break;
            case scanLeft: c.x -= c.x > 0; break;
            case scanRight: c.x += c.x < mx; break;
            }
            break;
        default: ADD_FAILURE() << "a key the cursor does not move by: " << int(keys[i]);
        }
    }
    return c;
}

int keystrokes(const std::vector<uint8_t> &keys) {
    return int(keys.size()) - int(std::count(keys.begin(), keys.end(), uint8_t(keyExtended)));
}

// The fewest keystrokes from `from` to every position of one axis, by breadth-first search over
// the program's rules for that axis.
std::vector<int> fewestOnAxis(int from, int largest) {
    std::vector<int> d(size_t(largest) + 1, -1);
    std::queue<int> q;
    d[size_t(from)] = 0;
    q.push(from);
    while (!q.empty()) {
        const int p = q.front();
        q.pop();
        for (int next : {p >= 10 ? p - 10 : p, p <= largest - 10 ? p + 10 : p, std::max(p - 1, 0),
                         std::min(p + 1, largest)})
            if (d[size_t(next)] < 0) {
                d[size_t(next)] = d[size_t(p)] + 1;
                q.push(next);
            }
    }
    return d;
}

} // namespace

TEST(CursorWalk, ReachesEveryPixelInTheFewestKeystrokesTheProgramCarriesOut) {
    // Every start and end on a screen of 45 x 23 pixels: edges, overshoots and long walks.
    constexpr int mx = 44, my = 22;
    std::array<std::vector<int>, mx + 1> fewestX;
    std::array<std::vector<int>, my + 1> fewestY;
    for (int p = 0; p <= mx; ++p) fewestX[size_t(p)] = fewestOnAxis(p, mx);
    for (int p = 0; p <= my; ++p) fewestY[size_t(p)] = fewestOnAxis(p, my);
    for (int x0 = 0; x0 <= mx; ++x0)
        for (int y0 = 0; y0 <= my; ++y0)
            for (int x1 = 0; x1 <= mx; ++x1)
                for (int y1 = 0; y1 <= my; ++y1) {
                    const std::vector<uint8_t> keys = cursorMoveKeys(x0, y0, x1, y1, mx, my);
                    const Cursor c = applyKeys({x0, y0}, keys, mx, my);
                    ASSERT_TRUE(c.x == x1 && c.y == y1)
                        << "from " << x0 << "," << y0 << " to " << x1 << "," << y1
                        << " the keys end at " << c.x << "," << c.y;
                    ASSERT_EQ(keystrokes(keys),
                              fewestX[size_t(x0)][size_t(x1)] + fewestY[size_t(y0)][size_t(y1)])
                        << "from " << x0 << "," << y0 << " to " << x1 << "," << y1;
                }
}

TEST(CursorWalk, TypesTenPixelKeysThenArrowsOnAFullScreen) {
    struct Case {
        int x0, y0, x1, y1;
        std::string keys; // '<' '>' '^' 'v' for the arrows
    };
    const Case cases[] = {
        {512, 384, 512, 384, ""},
        {512, 384, 535, 384, "66>>>"},
        {512, 384, 519, 384, "6<<<"},  // 10 - 3 is shorter than seven arrows
        {512, 384, 517, 384, ">>>>>"}, // five arrows: as short as back from ten, and plainer
        {1015, 384, 1023, 384, "<<6"}, // back first, so that the ten-pixel key stays on screen
        {5, 5, 0, 0, "<<<<<^^^^^"},
        {512, 384, 0, 0, std::string(51, '4') + "<<" + std::string(38, '8') + "^^^^"},
    };
    for (const Case &c : cases) {
        std::string shown;
        const std::vector<uint8_t> keys = cursorMoveKeys(c.x0, c.y0, c.x1, c.y1, 1023, 767);
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != keyExtended)
                shown += char(keys[i]);
            else
                switch (keys[++i]) {
                case scanLeft: shown += '<'; break;
                case scanRight: shown += '>'; break;
                case scanUp: shown += '^'; break;
                case scanDown: shown += 'v'; break;
                }
        EXPECT_EQ(shown, c.keys) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

namespace {

std::deque<int> typed;           // keys waiting in the test's keyboard, the pointer's included
std::vector<std::string> atRead; // where the kit said the cursor was at each key read
size_t tapAfterRead = 0;         // a tap at tapX, tapY once this many keys are read (0: none)
int tapX, tapY;

// Set: once the keys and the pointer's are all read, the next read ends the program's part of
// the test by throwing Dry, where a keyboard would wait.
bool endWhenDry = false;
struct Dry {};

bool typedWaiting() { return !typed.empty() || (endWhenDry && !pointerPending()); }
int typedRead() {
    if (endWhenDry && typed.empty()) throw Dry{};
    int x, y;
    atRead.push_back(cursorShown(x, y) ? std::to_string(x) + "," + std::to_string(y) + " corner " +
                                             std::to_string(cornersFixedNow() + 1)
                                       : "-");
    if (typed.empty()) {
        ADD_FAILURE() << "the program read a key that nobody typed";
        return keyEsc;
    }
    const int k = typed.front();
    typed.pop_front();
    if (atRead.size() == tapAfterRead) {
        pointerPress(tapX, tapY, 2);
        pointerRelease(tapX, tapY);
    }
    return k;
}
void typedType(int code) { typed.push_back(code); }
const KeySource typedKeys = {typedRead, typedWaiting, nullptr, typedType};

// The memory screen as the loaded driver's surface, so that the kit watches its _getPixel.
Surface memorySurface = {"memory", nullptr, {}, nullptr, nullptr};

// The program on a 64 x 48 screen at the start view, its keys from `typed`.
struct PointerTest : ::testing::Test {
    MemoryScreen screen{64, 48, 16};
    void SetUp() override {
        memorySurface.table = screen.table;
        bindSurface(memorySurface, {{"offscreen"}, 64, 48, 16});
        setView(startView(), 64, 48, 16);
        posp = 0;
        typed.clear();
        atRead.clear();
        tapAfterRead = 0;
        useKeySource(&typedKeys);
        // The key the main loop read before this test (another test's end) is not a cursor's, and
        // it empties the history.
        endWhenDry = false;
        noteGetPixel(0, 0);
        typed.push_back(keyStar);
        readKey();
        atRead.clear();
    }
    void TearDown() override {
        useKeySource(nullptr);
        endWhenDry = false;
    }

    // The main loop's part: a key read there, then (for any but Esc, '-', '*') a selection.
    void selection() {
        const int key = readKey();
        ASSERT_EQ(key, keyEnter) << "the pointer did not start the selection";
        newCoor();
    }
    // The view that corners (x0, y0) and (x1, y1) of the start view make, as keys would.
    static planeRect expectedView(int x0, int y0, int x1, int y1) {
        const planeRect s = startView();
        const float dp = planeStep(s.pmin, s.pmax, 63), dq = planeStep(s.qmin, s.qmax, 47);
        return {planeCoord(int16_t(std::min(x0, x1)), dp, s.pmin),
                planeCoord(int16_t(std::min(y0, y1)), dq, s.qmin),
                planeCoord(int16_t(std::max(x0, x1)), dp, s.pmin),
                planeCoord(int16_t(std::max(y0, y1)), dq, s.qmin)};
    }
    static void expectView(const planeRect &v) {
        EXPECT_EQ(pmin, v.pmin);
        EXPECT_EQ(qmin, v.qmin);
        EXPECT_EQ(pmax, v.pmax);
        EXPECT_EQ(qmax, v.qmax);
        EXPECT_EQ(posp, 1);
    }
};

} // namespace

TEST_F(PointerTest, TwoTapsMakeTheZoomThatTheirCornersMake) {
    pointerPress(50, 40, 2);
    pointerRelease(50, 40);
    pointerPress(12, 7, 2);
    pointerMove(13, 8); // a finger's wobble within its slop
    pointerRelease(13, 8);
    selection();
    expectView(expectedView(50, 40, 12, 7));
    EXPECT_TRUE(typed.empty());
    EXPECT_FALSE(pointerPending());
}

TEST_F(PointerTest, ADragFixesTheFirstCornerWhereItWasPressedAndTheSecondWhereReleased) {
    pointerPress(40, 30, 2);
    pointerMove(35, 20);
    pointerMove(20, 12);
    pointerMove(-50, 5); // off the screen: its edge
    pointerRelease(-50, 5);
    selection();
    expectView(expectedView(40, 30, 0, 5));
}

TEST_F(PointerTest, ATapAtTheSecondCursorFixesTheSecondCorner) {
    typed = {keyEnter, '6', ' '}; // the first corner at 42, 24 by keys
    tapAfterRead = 3;             // then a tap, while the Space is read
    tapX = 3;
    tapY = 4;
    selection();
    expectView(expectedView(42, 24, 3, 4));
}

TEST_F(PointerTest, TheKitKnowsTheCursorAndItsCornerAtEveryKeyReadOfASelectionAndNowhereElse) {
    typed = {keyEnter, '6', 0, scanDown, ' ', '4', ' ', keyEsc};
    selection();
    readKey(); // the main loop's next key
    const std::vector<std::string> expected = {
        "-",  "32,24 corner 1", "42,24 corner 1", "42,24 corner 1", "42,25 corner 1",
        "42,25 corner 2", "32,25 corner 2", "-"};
    EXPECT_EQ(atRead, expected);
    int x, y;
    EXPECT_FALSE(cursorShown(x, y));
}

// Gestures that are not a selection type nothing that would zoom: a second corner on the first
// (a double-click, a double tap), a press cancelled by a second finger.
TEST_F(PointerTest, ADoubleTapOrACancelledPressFixesNoSecondCorner) {
    struct Case {
        const char *name;
        void (*gesture)();
        int cornersFixed; // where the program waits once the keys are read
    } cases[] = {
        {"a double tap",
         [] {
             for (int i = 0; i < 2; ++i) {
                 pointerPress(20, 10, 2);
                 pointerRelease(21, 10);
             }
         },
         1},
        {"a second tap within the slop",
         [] {
             pointerPress(20, 10, 2);
             pointerRelease(20, 10);
             pointerPress(22, 12, 2);
             pointerRelease(22, 12);
         },
         1},
        {"a drag back to where it began",
         [] {
             pointerPress(20, 10, 2);
             pointerMove(40, 30);
             pointerRelease(21, 11);
         },
         1},
        {"a press cancelled before it moved",
         [] {
             pointerPress(20, 10, 2);
             pointerCancel();
             pointerRelease(20, 10);
         },
         0},
        {"a drag cancelled on its way",
         [] {
             pointerPress(20, 10, 2);
             pointerMove(40, 30);
             pointerCancel();
             pointerMove(50, 40);
             pointerRelease(50, 40);
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        endWhenDry = true;
        c.gesture();
        // The selection reads the pointer's keys, and is still under way when they run out.
        EXPECT_THROW(selection(), Dry);
        EXPECT_EQ(cornersFixedNow(), c.cornersFixed);
        int x = -1, y = -1;
        EXPECT_EQ(selectionAnchor(x, y), c.cornersFixed == 1);
        if (c.cornersFixed == 1) {
            EXPECT_EQ(std::to_string(x) + "," + std::to_string(y), "20,10");
        }
        EXPECT_EQ(posp, 0);
        EXPECT_FALSE(pointerPending());
    }
}

// The kit counts the views the program stores as it reads its keys, for a page that warns when
// the history is full.
TEST_F(PointerTest, TheKitCountsTheViewsStoredAsTheProgramDoes) {
    struct Step {
        std::vector<int> keys; // read by the main loop and the selection it starts
        int views;
    } steps[] = {
        {{keyEnter, ' ', '6', ' '}, 1},
        {{'x', ' ', ' '}, 2},
        {{keyExtended, scanUp, '2', ' ', ' '}, 3}, // an arrow starts one too
        {{'-'}, 2},
        {{'-'}, 1},
        {{'-'}, 0},
        {{'-', ' ', ' '}, 1}, // '-' with nothing stored starts a selection
        {{'*'}, 0},
    };
    EXPECT_EQ(viewsStoredNow(), 0);
    for (const Step &s : steps) {
        typed.assign(s.keys.begin(), s.keys.end());
        // The main loop's part, as the program has it.
        const int key = readKey();
        if (key == keyExtended) readKey();
        if (key == '-' && posp > 0)
            --posp;
        else if (key == '*')
            posp = 0;
        else
            newCoor();
        EXPECT_EQ(viewsStoredNow(), s.views) << "after " << s.keys.size() << " keys";
        EXPECT_EQ(viewsStoredNow(), posp);
    }
}

// A full history: the press that starts a zoom types Enter, the program reads it and refuses the
// zoom, and waits for a key with no cursor. A press there types that key too.
TEST_F(PointerTest, ATapAtARefusedZoomTypesTheKeyItWaitsFor) {
    for (int tap = 0; tap < 2; ++tap) {
        pointerPress(10, 10, 2);
        pointerRelease(10, 10);
        ASSERT_EQ(typed, std::deque<int>{keyEnter}) << "tap " << tap;
        EXPECT_EQ(readKey(), keyEnter); // the main loop's, then the refusal's
        pointerCancel();                // what the tap wanted at a cursor never comes
    }
}
