// The blinking cursor and the zoom selection, in-process with a scripted keyboard and a screen
// in memory that logs every write and key read.
#include <deque>
#include <gtest/gtest.h>
#include <vector>

#include "support.h"
#include "../src/display/key_choice.h"
#include "../src/display/keyboard.h"
#include "../src/explorer/fractal.h"
#include "../src/render/render.h"

namespace {

// One thing the program did to the screen or keyboard.
struct Event {
    char kind; // 'p' put pixel, 'k' key read
    int x, y, value;
    bool operator==(const Event &) const = default;
};

// A key script: before each key, the number of times the key test says "no key yet".
struct Step {
    int blinks;
    int key;
};

std::vector<Event> events; // the log of the current test
std::deque<Step> script;   // keys still to come
int blinksLeft = 0;        // "no key" answers before the next key
GraphDrv loggingTable;     // the memory screen's table, with writes logged
void (*memoryPut)(int16_t, int16_t, uint16_t);

void loggedPut(int16_t x, int16_t y, uint16_t c) {
    events.push_back({'p', x, y, c});
    memoryPut(x, y, c);
}

bool scriptWaiting() {
    if (blinksLeft > 0) {
        --blinksLeft;
        return false;
    }
    return true;
}

int scriptRead() {
    if (script.empty()) ADD_FAILURE() << "the program read more keys than the script has";
    int key = script.empty() ? ' ' : script.front().key;
    if (!script.empty()) script.pop_front();
    blinksLeft = script.empty() ? 0 : script.front().blinks;
    events.push_back({'k', 0, 0, key});
    return key;
}

const KeySource scriptKeys = {scriptRead, scriptWaiting};

// A screen whose pixels all differ from any blink colour we look for: colour 5 everywhere.
struct CursorTest : ::testing::Test {
    MemoryScreen screen{64, 48, 8};
    void SetUp() override {
        for (uint16_t &px : screen.picture.pixels) px = 5;
        memoryPut = screen.table._putPixel;
        loggingTable = screen.table;
        loggingTable._putPixel = loggedPut;
        graphSys = &loggingTable;
        setView(startView(), 64, 48, 8);
        posp = 0;
        events.clear();
        useKeySource(&scriptKeys);
    }
    void TearDown() override { useKeySource(nullptr); }
    void keys(std::initializer_list<Step> steps) {
        script = steps;
        blinksLeft = script.empty() ? 0 : script.front().blinks;
    }
};

TEST_F(CursorTest, BlinksThroughEveryColourThenRestoresBeforeTheKey) {
    keys({{10, ' '}});
    pOnScreen r = chPoint({3, 4}, 0, {0, 0});
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.y, 4);
    std::vector<Event> expected;
    for (int c : {1, 2, 3, 4, 5, 6, 7, 0, 1, 2}) expected.push_back({'p', 3, 4, c});
    expected.push_back({'p', 3, 4, 5}); // the pixel's own colour back, then the key
    expected.push_back({'k', 0, 0, ' '});
    EXPECT_EQ(events, expected);
}

TEST_F(CursorTest, AnchorBlinksWithTheCursorAndColourCarriesOnAcrossMoves) {
    keys({{2, '6'}, {0, '2'}, {1, ' '}});
    pOnScreen r = chPoint({3, 4}, 1, {20, 30});
    EXPECT_EQ(r.x, 13);
    EXPECT_EQ(r.y, 14);
    const std::vector<Event> expected = {
        {'p', 3, 4, 1},
        {'p', 20, 30, 1},
        {'p', 3, 4, 2},
        {'p', 20, 30, 2},
        {'p', 3, 4, 5},
        {'k', 0, 0, '6'},
        {'p', 13, 4, 5},
        {'k', 0, 0, '2'}, // typed ahead: no blink, the colour
                          // does not advance
        {'p', 13, 14, 3},
        {'p', 20, 30, 3},
        {'p', 13, 14, 5},
        {'k', 0, 0, ' '},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(screen.picture.at(20, 30), 3); // chPoint leaves the anchor to newCoor
}

struct MoveCase {
    const char *name;
    pOnScreen from;
    std::vector<int> keys; // keyExtended is followed by its scan code, as the keyboard gives them
    pOnScreen to;
};

TEST_F(CursorTest, MovesStopAtTheEdgesAndTenPixelMovesAreAllOrNothing) {
    const MoveCase cases[] = {
        {"'8' five from the top stays", {30, 5}, {'8'}, {30, 5}},
        {"'8' ten from the top reaches it", {30, 10}, {'8'}, {30, 0}},
        {"'2' near the bottom stays", {30, 38}, {'2'}, {30, 38}},
        {"'2' exactly ten above the bottom", {30, 37}, {'2'}, {30, 47}},
        {"'4' near the left stays", {9, 20}, {'4'}, {9, 20}},
        {"'6' up to the right edge", {53, 20}, {'6'}, {63, 20}},
        {"'6' near the right stays", {54, 20}, {'6'}, {54, 20}},
        {"Up stops at row 0",
         {5, 1},
         {keyExtended, scanUp, keyExtended, scanUp, keyExtended, scanUp},
         {5, 0}},
        {"Down stops at the last row",
         {5, 46},
         {keyExtended, scanDown, keyExtended, scanDown},
         {5, 47}},
        {"Left stops at column 0", {1, 5}, {keyExtended, scanLeft, keyExtended, scanLeft}, {0, 5}},
        {"Right stops at the last column",
         {62, 5},
         {keyExtended, scanRight, keyExtended, scanRight},
         {63, 5}},
        {"other keys and scan codes do nothing",
         {7, 7},
         {'x', keyEnter, '5', keyExtended, scanHome, keyExtended, scanF1},
         {7, 7}},
    };
    for (const MoveCase &c : cases) {
        std::initializer_list<Step> none{};
        keys(none);
        for (int k : c.keys) script.push_back({0, k});
        script.push_back({0, ' '});
        pOnScreen r = chPoint(c.from, 0, c.from);
        EXPECT_EQ(r.x, c.to.x) << c.name;
        EXPECT_EQ(r.y, c.to.y) << c.name;
    }
}

TEST_F(CursorTest, SelectionTakesExactPlaneValuesOfTheChosenPixelsAndRestoresTheAnchor) {
    // First corner: from the centre (32, 24) right 3 and down 10; the second: left 10 and up 2,
    // given in the wrong order, so the rectangle must be sorted.
    const Picture before = screen.picture;
    keys({{3, keyExtended},
          {0, scanRight},
          {0, keyExtended},
          {0, scanRight},
          {0, keyExtended},
          {0, scanRight},
          {0, '2'},
          {5, ' '},
          {4, '4'},
          {0, keyExtended},
          {0, scanUp},
          {2, keyExtended},
          {0, scanUp},
          {7, ' '}});
    const planeRect old{pmin, qmin, pmax, qmax};
    const float oldDp = dp, oldDq = dq;
    newCoor();
    using L = Extended;
    auto at = [](int i, float step, float edge) { return float(L(i) * L(step) + L(edge)); };
    EXPECT_EQ(pmin, at(25, oldDp, old.pmin));
    EXPECT_EQ(pmax, at(35, oldDp, old.pmin));
    EXPECT_EQ(qmin, at(32, oldDq, old.qmin));
    EXPECT_EQ(qmax, at(34, oldDq, old.qmin));
    ASSERT_EQ(posp, 1);
    EXPECT_EQ(poss[0].pmin, old.pmin);
    EXPECT_EQ(poss[0].qmin, old.qmin);
    EXPECT_EQ(poss[0].pmax, old.pmax);
    EXPECT_EQ(poss[0].qmax, old.qmax);
    // Nothing on screen changed: no outline, the cursor and the anchor have their colours back.
    EXPECT_EQ(firstDifference(before, screen.picture), "");
}

TEST_F(CursorTest, SecondCursorBackOnTheAnchorTakesItsBlinkColourAsItsOwn) {
    // Second cursor: blink, Right (the anchor blinked to 4), Left onto the anchor, blink, Space.
    keys({{4, ' '}, {3, keyExtended}, {0, scanRight}, {1, keyExtended}, {0, scanLeft}, {2, ' '}});
    newCoor();
    const std::vector<Event> tail(events.end() - 8, events.end());
    const std::vector<Event> expected = {
        {'k', 0, 0, scanLeft}, {'p', 32, 24, 5}, {'p', 32, 24, 5},
        {'p', 32, 24, 6},      {'p', 32, 24, 6}, // blinking on a
        {'p', 32, 24, 4}, // the colour found there, the anchor's blink colour, written back
        {'k', 0, 0, ' '},      {'p', 32, 24, 5}, // newCoor gives the anchor its true colour
    };
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(screen.picture.at(32, 24), 5);
    EXPECT_EQ(screen.picture.at(33, 24), 5);
}

} // namespace
