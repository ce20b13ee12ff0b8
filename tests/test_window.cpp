// The real window on a real X server: what a user sees in it and what the keys typed into it do.
// Each test runs its own Xvfb; keys go in through XTest like a keyboard's, and the window is read
// back with XGetImage and compared with the program's own dump mapped through the palette.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support.h"
#include "xdisplay.h"
#include "../src/display/key_codes.h"
#include "../src/display/palette.h"
#include "../src/display/pointer.h"
#include "../src/display/view_numbers.h"
#include "../src/render/render.h"

namespace {

// One key as a user types it: its X keysym, and the bytes the off-screen keyboard reads for it.
struct Key {
    std::string keysym, bytes;
};
const Key enter{"Return", keyBytes::enter}, space{"space", keyBytes::space},
    esc{"Escape", keyBytes::esc}, minus{"minus", keyBytes::minus}, star{"asterisk", keyBytes::star},
    up{"Up", keyBytes::up}, down{"Down", keyBytes::down}, left{"Left", keyBytes::left},
    right{"Right", keyBytes::right}, k2{"2", "2"}, k4{"4", "4"}, k6{"6", "6"}, k8{"8", "8"};
using Keys = std::vector<Key>;

Keys operator+(Keys a, const Keys &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Keys times(int n, const Key &k) { return Keys(size_t(n), k); }

std::string script(const Keys &keys) {
    std::string s;
    for (const Key &k : keys) s += k.bytes;
    return s;
}

void typeKeys(XClient &x, const Keys &keys) {
    for (const Key &k : keys) x.key(k.keysym);
}

// A selection: Enter, the first corner reached by `first`, Space, the second by `second`, Space.
Keys zoom(const Keys &first, const Keys &second) {
    return Keys{enter} + first + Keys{space} + second + Keys{space};
}

// A zoom from the screen's centre into the main cardioid: every pixel runs all 256 iterations.
const Keys heavyZoom = zoom({}, times(6, k6) + times(4, k2));

// The keys the kit types to walk the cursor from (x0, y0) to (x1, y1), as a keyboard types them.
Keys cursorWalk(int x0, int y0, int x1, int y1, int maxX, int maxY) {
    Keys keys;
    const std::vector<uint8_t> bytes = cursorMoveKeys(x0, y0, x1, y1, maxX, maxY);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            const std::string digit(1, char(bytes[i]));
            keys.push_back({digit, digit});
            continue;
        }
        const int scan = bytes[++i];
        keys.push_back(scan == scanUp     ? up
                       : scan == scanDown ? down
                       : scan == scanLeft ? left
                                          : right);
    }
    return keys;
}

// The dump as the window must show it: each index in its display colour.
Capture shown(const Picture &p, int colours) {
    Capture c;
    c.width = p.width;
    c.height = p.height;
    for (uint16_t k : p.pixels) {
        Rgb rgb = displayColour(k, colours);
        c.rgb.push_back(uint32_t(rgb.r) << 16 | uint32_t(rgb.g) << 8 | rgb.b);
    }
    return c;
}

// Where two captures differ, as "(x, y)" positions.
std::set<std::pair<int, int>> differences(const Capture &a, const Capture &b) {
    std::set<std::pair<int, int>> d;
    for (int y = 0; y < std::min(a.height, b.height); ++y)
        for (int x = 0; x < std::min(a.width, b.width); ++x)
            if (a.at(x, y) != b.at(x, y)) d.insert({x, y});
    return d;
}

std::string firstDifference(const Capture &expected, const Capture &actual) {
    if (expected.width != actual.width || expected.height != actual.height)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (expected.at(x, y) != actual.at(x, y)) {
                std::ostringstream s;
                s << "(" << x << ", " << y << "): " << std::hex << actual.at(x, y) << ", expected "
                  << expected.at(x, y);
                return s.str();
            }
    return "";
}

// Pixels of a window that do not show `picture` scaled to fit with its shape kept: centred, black
// bars on the two other sides, nearest-neighbour. Each window pixel must be the source pixel under
// its centre, give or take one for rounding at the edges between source pixels (never a blend),
// and at each source pixel's centre the window must show exactly that pixel.
int letterboxErrors(const Capture &seen, const Capture &picture) {
    const double scale =
        std::min(double(seen.width) / picture.width, double(seen.height) / picture.height);
    const int pw = int(picture.width * scale), ph = int(picture.height * scale);
    const int left = (seen.width - pw) / 2, top = (seen.height - ph) / 2;
    int wrong = 0;
    for (int y = 0; y < seen.height; ++y)
        for (int x = 0; x < seen.width; ++x) {
            const uint32_t got = seen.at(x, y);
            if (x < left || x >= left + pw || y < top || y >= top + ph) {
                wrong += got != 0;
                continue;
            }
            const int sx = int((x - left + 0.5) / scale), sy = int((y - top + 0.5) / scale);
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near |= picture.at(std::clamp(sx + dx, 0, picture.width - 1),
                                       std::clamp(sy + dy, 0, picture.height - 1)) == got;
            wrong += !near;
        }
    for (int sy = 0; sy < picture.height; ++sy)
        for (int sx = 0; sx < picture.width; ++sx)
            wrong += seen.at(left + int((sx + 0.5) * scale), top + int((sy + 0.5) * scale)) !=
                     picture.at(sx, sy);
    return wrong;
}

// Whether a window at the mode's own size shows the cursor's cross around (cx, cy): the white
// middle of each of its four arms, 8 pixels off.
bool crossAt(const Capture &c, int cx, int cy) {
    if (cx < 8 || cy < 8 || cx + 8 >= c.width || cy + 8 >= c.height) return false;
    for (auto [dx, dy] : {std::pair{0, -8}, {0, 8}, {-8, 0}, {8, 0}})
        if (c.at(cx + dx, cy + dy) != 0xffffff) return false;
    return true;
}

// A test's own X server, and mandex in a window on it.
class Window : public ::testing::Test {
protected:
    XServer server;
    XClient x{server.name};
    std::unique_ptr<MandexProcess> mandex;
    unsigned long window = 0;
    int width = 0, height = 0;

    void SetUp() override {
        if (!server.ok()) GTEST_FAIL() << server.why;
        ASSERT_TRUE(x.ok()) << "cannot connect to " << server.name;
    }

    // Starts mandex with a window of the mode and waits for its window; keys may be typed then.
    void start(int w, int h, bool onTerminal = false, std::vector<std::string> env = {}) {
        width = w;
        height = h;
        env.push_back("DISPLAY=" + server.name);
        RunOptions options{"", driverText("window", w, h, 256), "", env};
        options.terminal = onTerminal;
        mandex = std::make_unique<MandexProcess>(options);
        window = x.findWindow("mandex");
        if (!window) {
            RunResult run;
            const bool ended = mandex->wait(0, run);
            FAIL() << "no window appeared; mandex " << (ended ? "ended: " : "still runs: ")
                   << run.err;
        }
        awaitStartView();
    }

    // Waits for the start view in the window, then gives that window the focus. Keys go in only
    // then: SDL may replace the first window it maps, and keys sent to that one are lost.
    void awaitStartView() {
        ASSERT_EQ(firstDifference(startPicture(), showing(startPicture())), "");
        x.focus(window);
    }

    // Waits for mandex to end by itself.
    RunResult finish(double seconds = 20) {
        RunResult run;
        EXPECT_TRUE(mandex->wait(seconds, run)) << "mandex did not end";
        return run;
    }

    // The off-screen run of the same keys, at the same mode.
    RunResult offscreenRun(const Keys &keys) {
        return runMandex({script(keys + Keys{esc}), offscreen(width, height, 256)});
    }

    // What the window shows once it shows `expected` (or, after 30 s, whatever it shows then).
    Capture showing(const Capture &expected) {
        return captureWhen(x, window, [&](const Capture &c) {
            return c.width == expected.width && c.height == expected.height &&
                   c.rgb == expected.rgb;
        });
    }

    // What the window shows once it shows `picture` scaled to its size, or to w x h.
    Capture letterboxed(const Capture &picture, int w = 0, int h = 0) {
        return captureWhen(x, window, [&](const Capture &c) {
            return (!w || (c.width == w && c.height == h)) && letterboxErrors(c, picture) == 0;
        });
    }

    // Clicks that fixed the first corner at (cx, cy) and nothing more: the second corner's outline
    // is shown around its one pixel, every click is read (a second Space would have been by
    // now), and after Esc the dump is the off-screen run of the keys to there.
    void expectOneCornerFixedAt(int cx, int cy) {
        const Capture seen = captureWhen(
            x, window,
            [&](const Capture &c) {
                return c.width > cx + 2 && c.at(cx - 2, cy) == 0xffffff &&
                       c.at(cx + 2, cy) == 0xffffff;
            },
            10);
        EXPECT_EQ(seen.at(cx - 2, cy), 0xffffffu);
        EXPECT_TRUE(eventually([&] { return waitsForInput(mandex->pid); }));
        x.key("Escape");
        RunResult run = finish();
        EXPECT_EQ(run.status, 0);
        const Keys oneCorner = Keys{enter} +
                               cursorWalk(width / 2, height / 2, cx, cy, width - 1, height - 1) +
                               Keys{space};
        RunResult expected = offscreenRun(oneCorner);
        ASSERT_TRUE(expected.dumped && run.dumped);
        EXPECT_EQ(firstDifference(shown(expected.dump.picture, 256), shown(run.dump.picture, 256)),
                  "");
    }

    // The start view as the window must show it.
    Capture startPicture() const {
        return shown(render(startView(), width, height, 256, true), 256);
    }
};

TEST_F(Window, StartViewAppearsAndEqualsItsDump) {
    ASSERT_NO_FATAL_FAILURE(start(1024, 768));
    const Capture expected = startPicture();
    Capture seen = showing(expected);
    x.key("Escape");
    RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(run.dumped);
    EXPECT_EQ(firstDifference(expected, seen), "");
    EXPECT_EQ(firstDifference(expected, shown(run.dump.picture, 256)), "");
    EXPECT_FALSE(x.windowExists("mandex")); // closed with the program
}

TEST_F(Window, ZoomStepBackAndStartViewLandWhereTheOffscreenKeysDo) {
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    const Keys first = zoom(times(3, up) + Keys{k4, k4, k8, left},
                            times(5, k6) + times(3, k2) + Keys{right, down});
    const Keys second = zoom({k8, right}, Keys{k2, k6, k6, right});
    const Keys stepped = first + second + Keys{minus};
    RunResult expected = offscreenRun(stepped);
    ASSERT_TRUE(expected.dumped);
    const Capture afterMinus = shown(expected.dump.picture, 256);
    ASSERT_NE(firstDifference(afterMinus, startPicture()), ""); // the keys did zoom
    typeKeys(x, stepped);
    EXPECT_EQ(firstDifference(afterMinus, showing(afterMinus)), "");

    x.key("asterisk"); // Shift+8: through text input
    EXPECT_EQ(firstDifference(startPicture(), showing(startPicture())), "");
    x.key("Escape");
    RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(startPicture(), shown(run.dump.picture, 256)), "");
}

// A press, a drag and a release with the mouse make the zoom that keys to the same corners make:
// the kit walks the program's own cursor there with its keys.
TEST_F(Window, AMouseDragZoomsWhereTheSameCornersByKeysDo) {
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    const int ax = 40, ay = 30, bx = 200, by = 150;
    Keys keys{enter};
    auto walk = [&](int x0, int y0, int x1, int y1) {
        const Keys steps = cursorWalk(x0, y0, x1, y1, width - 1, height - 1);
        keys.insert(keys.end(), steps.begin(), steps.end());
        keys.push_back(space);
    };
    walk(width / 2, height / 2, ax, ay);
    walk(ax, ay, bx, by);
    RunResult expected = offscreenRun(keys);
    ASSERT_TRUE(expected.dumped);
    const Capture zoomed = shown(expected.dump.picture, 256);

    x.pointerTo(window, ax, ay);
    x.leftButton(true);
    for (int i = 1; i <= 8; ++i) { // the cursor follows on the way
        const int px = ax + (bx - ax) * i / 8, py = ay + (by - ay) * i / 8;
        x.pointerTo(window, px, py);
        EXPECT_TRUE(crossAt(captureWhen(
                                x, window, [&](auto &c) { return crossAt(c, px, py); }, 10),
                            px, py))
            << "step " << i;
    }
    x.leftButton(false);
    EXPECT_EQ(firstDifference(zoomed, showing(zoomed)), "");
    x.key("Escape");
    RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(expected.dump.picture, run.dump.picture), "");
}

TEST_F(Window, CursorPixelChangesColourWhileWaitingAndNothingElseDoes) {
    ASSERT_NO_FATAL_FAILURE(start(64, 48));
    const Capture picture = startPicture();
    // First corner: only the cursor blinks. Second corner, moved off the first: both blink. (The
    // window's overlay around them stands still.)
    struct Step {
        Keys keys;
        std::pair<int, int> cursor; // where the keys leave it
        std::set<std::pair<int, int>> blinking;
    } steps[] = {
        {{enter, right, right}, {34, 24}, {{34, 24}}},
        {{space, right, right, right, down}, {37, 25}, {{34, 24}, {37, 25}}},
    };
    for (const Step &s : steps) {
        typeKeys(x, s.keys);
        auto changed = [&] { return differences(picture, x.capture(window)); };
        // Once the cursor is seen where the keys put them, they have all been read.
        for (int i = 0; i < 500 && !changed().contains(s.cursor); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The overlay at the cursor may reach that pixel before the last keys are read (a slow,
        // sanitised build on a loaded machine): wait until for a tenth of a second nothing but
        // the blinking pixels has changed, or two seconds have gone.
        Capture last = x.capture(window);
        for (int i = 0, still = 0; i < 100 && still < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Capture now = x.capture(window);
            bool others = false;
            for (auto p : differences(last, now)) others = others || !s.blinking.contains(p);
            still = others ? 0 : still + 1;
            last = std::move(now);
        }
        std::set<std::pair<int, int>> seen;
        for (int i = 0; i < 200 && seen != s.blinking; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Capture now = x.capture(window);
            for (auto p : differences(last, now)) seen.insert(p);
            last = std::move(now);
        }
        EXPECT_EQ(seen, s.blinking);
    }
    x.key("Escape");
    EXPECT_EQ(finish().status, 0);
}

// Shown smaller than its own pixels, the screen loses rows and columns, the cursor's among them:
// while the program waits at the cursor, a loupe shows the pixels around it magnified, the cursor
// blinking in it as a block of the window's pixels.
TEST_F(Window, ALoupeShowsTheCursorWhereTheWindowIsTooSmallForItsPixels) {
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    x.resize(window, 160, 120);
    const Capture before =
        captureWhen(x, window, [](const Capture &c) { return c.width == 160 && c.height == 120; });
    ASSERT_EQ(before.width, 160);
    // The resize taken and the picture redrawn at the size: the program waits for keys again.
    ASSERT_TRUE(eventually([&] { return waitsForInput(mandex->pid); }));
    typeKeys(x, {enter});
    // The window's pixels that change while the cursor blinks.
    std::set<std::pair<int, int>> blinking;
    Capture last = x.capture(window);
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Capture now = x.capture(window);
        if (now.width == last.width && now.height == last.height)
            for (int yy = 0; yy < now.height; ++yy)
                for (int xx = 0; xx < now.width; ++xx)
                    if (now.at(xx, yy) != last.at(xx, yy)) blinking.insert({xx, yy});
        last = now;
    }
    auto holdsBlock = [&](int side) {
        for (auto [bx, by] : blinking) {
            bool all = true;
            for (int dy = 0; dy < side && all; ++dy)
                for (int dx = 0; dx < side && all; ++dx)
                    all = blinking.contains({bx + dx, by + dy});
            if (all) return true;
        }
        return false;
    };
    EXPECT_TRUE(holdsBlock(8)) << blinking.size() << " window pixels blinked, in no 8 x 8 block";
    x.key("Escape");
    RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(render(startView(), 256, 192, 256, true), run.dump.picture), "");
}

// While the program waits at a cursor the window draws over its picture, in its own pixels: a
// cross around the cursor, the selection's outline from the first corner, the loupe in a bar
// beside the picture. The screen holds none of it: the dump at Esc is the off-screen run's.
TEST_F(Window, TheSelectionIsOutlinedOverThePictureAndTheLoupeSitsInTheBar) {
    struct Case {
        const char *name;
        int windowW, windowH; // the window resized to this (0: the mode's size)
        Keys keys;
        // Window pixels that must be white, and black, once the keys are read.
        std::vector<std::pair<int, int>> white, black;
        bool loupeInBar; // the bar left of the picture shows the loupe
        // The first corner, left in its blink colour by Esc: the one pixel the dump may differ at.
        std::set<std::pair<int, int>> blinking;
    } cases[] = {
        // The first corner at (88, 66), the cursor at (188, 116): the outline runs two pixels
        // outside the rectangle, white between black; the cross's arms start 7 pixels off.
        {"the second corner",
         0,
         0,
         Keys{enter} + times(4, k4) + times(3, k8) + Keys{space} + times(10, k6) + times(5, k2),
         {{86, 90}, {138, 64}, {190, 90}, {138, 118}, {188, 108}, {196, 116}},
         {{85, 90}, {87, 90}, {138, 63}, {138, 65}},
         false,
         {{88, 66}}},
        {"the first corner in a wide window",
         600,
         192,
         Keys{enter},
         {{172 + 128, 96 - 8}, {172 + 128 + 8, 96}},
         {},
         true,
         {}},
    };
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.windowW) {
            x.resize(window, c.windowW, c.windowH);
            letterboxed(startPicture(), c.windowW, c.windowH);
        }
        const Capture before = x.capture(window);
        typeKeys(x, c.keys);
        auto holds = [&](const Capture &seen) {
            for (auto [px, py] : c.white)
                if (seen.width <= px || seen.at(px, py) != 0xffffff) return false;
            for (auto [px, py] : c.black)
                if (seen.width <= px || seen.at(px, py) != 0) return false;
            return true;
        };
        const Capture seen = captureWhen(x, window, holds, 10);
        EXPECT_TRUE(holds(seen));
        // The bar beside the picture: black before, the loupe's pixels at the cursor.
        auto barLit = [](const Capture &cap) {
            for (int yy = 0; yy < cap.height; ++yy)
                for (int xx = 0; xx < std::min(cap.width, 172); ++xx)
                    if (cap.at(xx, yy) != 0) return true;
            return false;
        };
        if (c.loupeInBar) {
            EXPECT_FALSE(barLit(before)) << "the bar is lit before the cursor is shown";
            EXPECT_TRUE(barLit(seen)) << "no loupe in the bar";
        }
        typeKeys(x, {esc});
        RunResult run = finish();
        EXPECT_EQ(run.status, 0);
        RunResult expected = offscreenRun(c.keys);
        ASSERT_TRUE(expected.dumped && run.dumped);
        const auto differ =
            differences(shown(expected.dump.picture, 256), shown(run.dump.picture, 256));
        EXPECT_TRUE(
            std::includes(c.blinking.begin(), c.blinking.end(), differ.begin(), differ.end()))
            << differ.size() << " pixels of the dump differ from the off-screen run's";
        if (&c != &cases[std::size(cases) - 1]) {
            ASSERT_NO_FATAL_FAILURE(start(256, 192));
        }
    }
}

// A double-click fixes the first corner and nothing more: a second corner on the first would zoom
// to a picture of one colour.
TEST_F(Window, ADoubleClickFixesOneCornerAndNoZoom) {
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    x.pointerTo(window, 60, 50);
    for (int i = 0; i < 2; ++i) {
        x.leftButton(true);
        x.leftButton(false);
    }
    expectOneCornerFixedAt(60, 50);
}

// A click on the window that gives it the focus (a window manager's click to focus) fixes a corner
// there, also where the program, busy, reads the focus and the click together: it is stopped
// meanwhile, so that it does.
TEST_F(Window, AClickThatFocusesTheWindowFixesACorner) {
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    ASSERT_TRUE(eventually([&] { return waitsForInput(mandex->pid); }));
    x.unfocus();
    const std::string stat = "/proc/" + std::to_string(mandex->pid) + "/stat";
    kill(mandex->pid, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return slurp(stat).find(") T ") != std::string::npos; }));
    x.pointerTo(window, 60, 50);
    x.focus(window);
    x.leftButton(true);
    x.leftButton(false);
    kill(mandex->pid, SIGCONT);
    expectOneCornerFixedAt(60, 50);
}

// Between two clicks the cursor's cross and the selection's outline follow the mouse, and nothing
// is typed: once the mouse has left the window, Esc leaves the screen as the keys of one corner
// do. The second click types the walk to where it is: the zoom that keys to both corners make.
TEST_F(Window, BetweenTwoClicksTheOutlineAndTheCursorFollowTheMouse) {
    const int ax = 40, ay = 30;
    const std::pair<int, int> way[] = {{90, 60}, {150, 40}, {200, 150}};
    for (const bool clickAgain : {false, true}) {
        SCOPED_TRACE(clickAgain ? "clicked again" : "left, then Esc");
        ASSERT_NO_FATAL_FAILURE(start(256, 192));
        x.pointerTo(window, ax, ay);
        x.leftButton(true);
        x.leftButton(false);
        for (auto [px, py] : way) {
            x.pointerTo(window, px, py);
            auto follows = [&](const Capture &c) { // the cross, and the outline just beyond it
                return crossAt(c, px, py) && c.at(px + 2, (ay + py) / 2) == 0xffffff &&
                       c.at((ax + px) / 2, py + 2) == 0xffffff;
            };
            EXPECT_TRUE(follows(captureWhen(x, window, follows, 10))) << px << ", " << py;
        }
        if (!clickAgain) {
            x.pointerTo(window, -50, -50);
            expectOneCornerFixedAt(ax, ay);
            continue;
        }
        const auto [bx, by] = way[std::size(way) - 1];
        x.leftButton(true);
        x.leftButton(false);
        const Keys keys = Keys{enter} + cursorWalk(width / 2, height / 2, ax, ay, 255, 191) +
                          Keys{space} + cursorWalk(ax, ay, bx, by, 255, 191) + Keys{space};
        RunResult expected = offscreenRun(keys);
        ASSERT_TRUE(expected.dumped);
        const Capture zoomed = shown(expected.dump.picture, 256);
        EXPECT_EQ(firstDifference(zoomed, showing(zoomed)), "");
        x.key("Escape");
        RunResult run = finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(firstDifference(expected.dump.picture, run.dump.picture), "");
    }
}

TEST_F(Window, PrintScreenSavesThePictureAndNeverReachesTheProgram) {
    TempDir home;
    std::filesystem::create_directories(home.file("Pictures"));
    ASSERT_NO_FATAL_FAILURE(
        start(64, 48, false, {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.file("config")}));
    const Capture picture = startPicture();
    std::vector<std::string> saved; // the files in Pictures, once there are `count`
    auto waitForFiles = [&](size_t count) {
        for (int i = 0; i < 1000 && saved.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            saved.clear();
            for (const auto &f : std::filesystem::directory_iterator(home.file("Pictures")))
                saved.push_back(f.path().filename());
        }
    };
    x.key("Print");
    waitForFiles(1);
    // Apart, or SDL would take the second press for the first one repeating.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    x.key("Print");
    waitForFiles(2);
    // Had the program seen the key, a selection would have started: its cursor would blink.
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(firstDifference(picture, x.capture(window)), "") << "capture " << i;
    }
    // At the blinking cursor, the file shows the cursor's pixel in its true colour.
    x.key("Return");
    for (int i = 0; i < 500 && differences(picture, x.capture(window)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the cursor blinks
    x.key("Print");
    waitForFiles(3);
    x.key("Escape");
    RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.dumped);
    saved.clear(); // now that every file is complete, and no temporary one is left
    waitForFiles(3);
    ASSERT_EQ(saved.size(), 3u) << run.err;
    std::sort(saved.begin(), saved.end());
    for (const std::string &name : saved) {
        EXPECT_TRUE(name.starts_with("mandex-") && name.ends_with(".png")) << name;
        const Png png = readPng(home.file("Pictures/" + name));
        EXPECT_EQ(png.colourType, 3) << name;
        EXPECT_EQ(firstDifference(run.dump.picture, png.picture), "") << name;
        EXPECT_NE(run.err.find("saved the screen as " + home.file("Pictures/" + name)),
                  std::string::npos)
            << run.err;
    }
    // Two presses in one second: the second name gets -2 (the names are never reused).
    if (saved[0].size() == std::string("mandex-YYYYMMDD-HHMMSS.png").size() &&
        saved[1].starts_with(saved[0].substr(0, saved[0].size() - 4))) {
        EXPECT_TRUE(saved[1].ends_with("-2.png")) << saved[1];
    }
}

// Shift+Print Screen: a poster of the view four times the screen's size beside the screenshots,
// every pixel the plain loop's at that size, its name in the title; the program never sees it
// (a selection started would leave its cursor in the dump).
TEST_F(Window, ShiftPrintScreenSavesAPosterOfTheView) {
    TempDir home;
    std::filesystem::create_directories(home.file("Pictures"));
    ASSERT_NO_FATAL_FAILURE(
        start(64, 48, false, {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.file("config")}));
    x.key("Print", {"Shift_L"});
    std::string name; // the poster: it has a name only once it is whole
    eventually([&] {
        for (const auto &f : std::filesystem::directory_iterator(home.file("Pictures")))
            name = f.path().filename();
        return !name.empty();
    });
    ASSERT_FALSE(name.empty()) << "no poster";
    EXPECT_NE(x.findWindow("mandex: saved " + home.file("Pictures/" + name), 10), 0ul)
        << "no title naming it";
    EXPECT_TRUE(name.starts_with("mandex-") && name.ends_with("-256x192.png")) << name;
    x.key("Escape");
    const RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.dumped);
    EXPECT_EQ(firstDifference(render(startView(), 64, 48, 256), run.dump.picture), "");
    const Png poster = readPng(home.file("Pictures/" + name));
    EXPECT_EQ(poster.colourType, 3);
    EXPECT_EQ(firstDifference(render(startView(), 256, 192, 256), poster.picture), "");
    EXPECT_NE(run.err.find("saved a poster as " + home.file("Pictures/" + name)), std::string::npos)
        << run.err;
}

// Print Screen where the picture cannot be saved (the pictures directory is gone): the window's
// title says so and why, where its user sees it, and standard error where, the path's control
// bytes escaped; the program goes on.
TEST_F(Window, APrintScreenThatFailsSaysSoInTheTitle) {
    TempDir place;
    const std::string home = place.file("gone\x1b[2J");
    ASSERT_NO_FATAL_FAILURE(start(64, 48, false, {"HOME=" + home, "XDG_CONFIG_HOME="}));
    x.key("Print");
    const std::string escaped = place.file("gone\\x1b[2J"), why = "No such file or directory";
    EXPECT_NE(x.findWindow("mandex: screen not saved: " + why, 10), 0ul) << "no such title";
    x.key("Escape");
    const RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "mandex: cannot save the screen in " + escaped + ": " + why + "\n");
}

// The 33rd zoom, refused: the title says so at once, with why and what - and * do; its key (Esc
// here) ends the program.
TEST_F(Window, ARefusedZoomIsSaidInTheTitleWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(start(64, 48));
    for (int i = 0; i < 32; ++i) typeKeys(x, zoom({}, {})); // zooms on one pixel
    x.key("Return");                                        // one more, refused
    EXPECT_NE(x.findWindow("mandex: The history is full (32 views), so this zoom ends mandex: any "
                           "key ends it. Before a zoom, - goes back a view and * to the start view.",
                           10),
              0ul)
        << "no such title";
    x.key("Escape");
    EXPECT_EQ(finish().status, 0);
}

// The title names the view's numbers once its picture is drawn, and the selection's while its
// second corner is chosen: those of the view its zoom then makes, as the keys make it (the picture
// of those edges is the off-screen run's). A message shows over them for a while, and then they
// come back.
TEST_F(Window, TheTitleNamesTheViewAndTheSelectionTheKeysMake) {
    TempDir place;
    ASSERT_NO_FATAL_FAILURE(
        start(256, 192, false, {"HOME=" + place.file("gone"), "XDG_CONFIG_HOME="}));
    auto titleBecomes = [&](const std::string &want) {
        std::string seen;
        eventually([&] {
            if ((seen = x.title(window)).empty()) window = x.findWindow("mandex", 0); // replaced
            return seen == want;
        });
        return seen;
    };
    EXPECT_EQ(titleBecomes("mandex · View ×1 · p −2.3333 to 1 · q −1.25 to 1.25"),
              "mandex · View ×1 · p −2.3333 to 1 · q −1.25 to 1.25");
    // The cursor from the centre (128, 96): the first corner at (108, 95), the second (158, 125).
    const Keys first = Keys{enter, k4, k4, up, space} + times(5, k6) + times(3, k2);
    typeKeys(x, first);
    const planeRect s = startView();
    const float dp = planeStep(s.pmin, s.pmax, 255), dq = planeStep(s.qmin, s.qmax, 191);
    const PlaneEdges zoomed = {planeCoord(108, dp, s.pmin), planeCoord(95, dq, s.qmin),
                               planeCoord(158, dp, s.pmin), planeCoord(125, dq, s.qmin)};
    const std::string selection = "mandex · " + viewNumbers("Selection", zoomed);
    EXPECT_EQ(titleBecomes(selection), selection);
    x.key("Print"); // cannot be saved: its words, then the selection's numbers again
    EXPECT_EQ(titleBecomes("mandex: screen not saved: No such file or directory"),
              "mandex: screen not saved: No such file or directory");
    EXPECT_EQ(titleBecomes(selection), selection);
    x.key("space");
    const std::string view = "mandex · " + viewNumbers("View", zoomed);
    EXPECT_EQ(titleBecomes(view), view);
    const RunResult expected = offscreenRun(first + Keys{space});
    ASSERT_TRUE(expected.dumped);
    const planeRect edges = {zoomed.pmin, zoomed.qmin, zoomed.pmax, zoomed.qmax};
    EXPECT_EQ(firstDifference(render(edges, 256, 192, 256), expected.dump.picture), "");
    x.key("Escape");
    EXPECT_EQ(finish().status, 0);
}

TEST_F(Window, ARefusedZoomNobodyWouldSeeIsShownInAMessageWindow) {
    // Started as from a desktop's menu (standard input /dev/null, output to a file), and as from a
    // pipe: only the first shows the text in a message window, whose button is the key awaited. A
    // signal while the message window waits ends it and the program, as at every other wait.
    struct Case {
        const char *name;
        std::string input;
        int signal; // sent while the message window is up; 0: its button is pressed
    } cases[] = {
        {"from a menu, answered", "/dev/null", 0},
        {"from a menu, SIGTERM", "/dev/null", SIGTERM},
        {"from a menu, SIGINT", "/dev/null", SIGINT},
        {"from a menu, SIGKILL", "/dev/null", SIGKILL}, // the box goes with the program even so
        {"from a pipe", "pipe", 0},
    };
    for (const Case &c : cases) {
        RunOptions options{"", driverText("window", 64, 48, 256), "", {"DISPLAY=" + server.name}};
        options.input = c.input;
        MandexProcess run(options);
        window = x.findWindow("mandex");
        ASSERT_NE(window, 0ul) << c.name;
        width = 64;
        height = 48;
        ASSERT_NO_FATAL_FAILURE(awaitStartView()) << c.name;
        for (int i = 0; i < 32; ++i) typeKeys(x, zoom({}, {})); // zooms on one pixel
        typeKeys(x, Keys{enter, Key{"x", "x"}});                // one more, refused
        unsigned long box = 0;
        RunResult result;
        for (int i = 0; i < 1000 && !box && run.running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The message window is not the picture's (which SDL may also replace by another),
            // nor one that has gone since it was found (its size reads as 0 x 0).
            const unsigned long w = x.findWindow("mandex", 0);
            int ww = 0, wh = 0;
            if (w) x.windowSize(w, ww, wh);
            if (ww > 0 && (ww != 64 || wh != 48)) box = w;
        }
        if (c.input == "pipe") {
            EXPECT_EQ(box, 0ul) << "a message window from a pipe";
        } else {
            ASSERT_NE(box, 0ul) << c.name << ": no message window; standard error: "
                                << slurp(run.dir.file("err"));
            if (c.signal) {
                kill(run.pid, c.signal);
            } else {
                x.focus(box);
                x.key("Return");
            }
        }
        ASSERT_TRUE(run.wait(5, result)) << c.name << ": did not end";
        EXPECT_EQ(result.signal, c.signal) << c.name;
        EXPECT_EQ(result.status, c.signal ? -1 : 1) << c.name;
        EXPECT_EQ(result.out, "Too many zooms!\n") << c.name;
        bool gone = false; // the message window too, once the server has seen its client go
        for (int i = 0; i < 200 && !(gone = !x.windowExists("mandex")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(gone) << c.name << ": a window is left";
    }
}

TEST_F(Window, KeysTypedDuringAHeavyPictureAreAllActedOnInOrder) {
    ASSERT_NO_FATAL_FAILURE(start(1024, 768));
    // The burst goes in while the all-interior picture is drawn: a zoom, '-', another zoom.
    const Keys burst = zoom({k4, up}, {k6, k6, down}) + Keys{minus} + zoom({k8}, {k2, k6});
    RunResult expected = offscreenRun(heavyZoom + burst);
    ASSERT_EQ(firstDifference(startPicture(), showing(startPicture())), "");
    typeKeys(x, heavyZoom);
    typeKeys(x, burst);
    const Capture last = shown(expected.dump.picture, 256);
    EXPECT_EQ(firstDifference(last, showing(last)), "");
    x.key("Escape");
    RunResult run = finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(expected.dump.picture, run.dump.picture), "");
}

TEST_F(Window, WaitingForAKeyUsesNoCpu) {
    struct Case {
        const char *where;
        Keys keys; // typed first
    } cases[] = {{"in the main loop", {}}, {"at a blinking cursor", {enter}}};
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(start(64, 48));
        ASSERT_TRUE(eventually([&] { return waitsForInput(mandex->pid); })); // the picture drawn
        typeKeys(x, c.keys);
        const double before = processCpuSeconds(mandex->pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double used = processCpuSeconds(mandex->pid) - before;
        EXPECT_LT(used, 0.1) << "seconds of CPU in one second of waiting " << c.where;
        x.key("Escape");
        EXPECT_EQ(finish().status, 0) << c.where;
    }
}

// Closing the window (as a window manager asks) or SIGINT, SIGTERM, SIGHUP: the window goes, the
// dump is written, the terminal it was started from is as it was, and soon.
TEST_F(Window, ClosingItOrASignalEndsTheProgramPromptlyAndCleanly) {
    using clock = std::chrono::steady_clock;
    struct Case {
        const char *when;
        Keys before; // typed first; the close request or the signal follows at once
        int signal;  // 0: the close request, which ends with status 0
    } cases[] = {
        {"closed while waiting for a key", {}, 0},
        {"closed at the cursor", {enter, right}, 0},
        {"closed in the middle of a heavy picture", heavyZoom, 0},
        {"SIGTERM while waiting for a key", {}, SIGTERM},
        {"SIGINT at the cursor", {enter, right}, SIGINT},
        {"SIGHUP in the middle of a heavy picture", heavyZoom, SIGHUP},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(start(1024, 768, true));
        const termios before = mandex->settingsAtStart;
        termios after;
        typeKeys(x, c.before);
        const auto asked = clock::now();
        if (c.signal)
            kill(mandex->pid, c.signal);
        else
            x.requestClose(window);
        RunResult run = finish(5);
        const double took = std::chrono::duration<double>(clock::now() - asked).count();
        EXPECT_EQ(run.signal, c.signal) << c.when;
        if (!c.signal) {
            EXPECT_EQ(run.status, 0) << c.when;
        }
        EXPECT_EQ(run.out, "") << c.when;
        EXPECT_TRUE(run.dumped) << c.when; // graphics mode was left on the way out
        EXPECT_LT(took, 2.0) << c.when;
        EXPECT_FALSE(x.windowExists("mandex")) << c.when;
        ASSERT_TRUE(mandex->terminalSettings(after));
        EXPECT_TRUE(sameSettings(before, after)) << c.when;
    }
}

TEST_F(Window, ResizedWindowKeepsTheShapeWithBlackBarsAndSharpPixels) {
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    const Capture picture = startPicture();
    const std::pair<int, int> sizes[] = {
        {512, 384}, // exactly twice
        {700, 300}, // wide: bars left and right
        {300, 500}, // tall: bars above and below
    };
    for (auto [w, h] : sizes) {
        x.resize(window, w, h);
        Capture seen = letterboxed(picture, w, h);
        ASSERT_EQ(seen.width, w);
        ASSERT_EQ(seen.height, h);
        EXPECT_EQ(letterboxErrors(seen, picture), 0) << w << "x" << h;
    }
    x.key("Escape");
    EXPECT_EQ(finish().status, 0);
}

// Under a window manager (openbox): maximised and full screen, the picture fills the window with
// its shape kept; Alt+Enter toggles full screen and back without reaching the program.
TEST_F(Window, MaximisedAndFullScreenUnderAWindowManager) {
    WindowManager wm(server.name);
    ASSERT_TRUE(wm.ok) << "openbox did not start (is the openbox package installed?)";
    ASSERT_NO_FATAL_FAILURE(start(256, 192));
    const Capture picture = startPicture();
    auto sizeBecomes = [&](auto accept) {
        int w = 0, h = 0;
        for (int i = 0; i < 2000; ++i) { // 20 s: a loaded machine's window manager is slow
            x.windowSize(window, w, h);
            if (accept(w, h)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // A request about a window that the manager has not taken in yet is ignored.
    ASSERT_TRUE(sizeBecomes([&](int, int) { return x.managed(window); })) << "not managed";
    x.maximise(window);
    ASSERT_TRUE(sizeBecomes([](int w, int h) { return w > 1000 && h > 700; })) << "not maximised";
    Capture maximised = letterboxed(picture);
    EXPECT_EQ(letterboxErrors(maximised, picture), 0) << maximised.width << "x" << maximised.height;

    x.key("Return", {"Alt_L"});
    ASSERT_TRUE(sizeBecomes([](int w, int h) { return w == 1280 && h == 1024; })) << "not full";
    EXPECT_EQ(letterboxErrors(letterboxed(picture, 1280, 1024), picture), 0) << "full screen";

    x.key("Return", {"Alt_L"});
    ASSERT_TRUE(sizeBecomes([&](int w, int h) { // and still maximised
        return w == maximised.width && h == maximised.height;
    })) << "not back from full screen to the maximised window";
    // Had Enter reached the program, a cursor would now blink at the centre.
    const Capture now = letterboxed(picture, maximised.width, maximised.height);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(differences(now, x.capture(window)).empty()) << "something blinks";
    }
    x.key("Escape");
    EXPECT_EQ(finish().status, 0);
}

} // namespace

// On a high-density display the window opens at twice the mode's size, the picture doubled.
TEST(HighDensityWindow, OpensAtTheDisplaysScale) {
    XServer server(3840, 2160, 192);
    ASSERT_TRUE(server.ok()) << server.why;
    XClient x(server.name);
    MandexProcess mandex({"", driverText("window", 256, 192, 256), "", {"DISPLAY=" + server.name}});
    unsigned long window = x.findWindow("mandex");
    ASSERT_NE(window, 0u);
    x.focus(window);
    const Capture one = shown(render(startView(), 256, 192, 256, true), 256);
    Capture twice;
    twice.width = 512;
    twice.height = 384;
    for (int y = 0; y < 384; ++y)
        for (int xx = 0; xx < 512; ++xx) twice.rgb.push_back(one.at(xx / 2, y / 2));
    Capture seen = captureWhen(x, window, [&](const Capture &c) { return c.rgb == twice.rgb; });
    x.focus(window); // the window that shows it (SDL may have replaced the first)
    x.key("Escape");
    RunResult run;
    ASSERT_TRUE(mandex.wait(20, run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(twice, seen), "");
}

// The X server gone while the window is open: Xlib ends the program (status 1), and the picture,
// still in memory, is dumped as on every other way out. No client of the test's own on that
// server is left open: Xlib would end the test as well.
TEST(WindowServer, GoneWhileTheWindowIsOpenTheDumpIsWritten) {
    XServer server;
    ASSERT_TRUE(server.ok()) << server.why;
    MandexProcess mandex({"", driverText("window", 64, 48, 256), "", {"DISPLAY=" + server.name}});
    {
        XClient x(server.name);
        unsigned long window = x.findWindow("mandex"); // followed where SDL replaces it
        ASSERT_NE(window, 0ul);
        const Capture start = shown(render(startView(), 64, 48, 256, true), 256);
        captureWhen(x, window, [&](const Capture &c) { return c.rgb == start.rgb; });
    }
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
    RunResult run;
    ASSERT_TRUE(mandex.wait(10, run)) << "did not end";
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_TRUE(run.dumped && run.dump.ok) << run.err;
    EXPECT_EQ(firstDifference(render(startView(), 64, 48, 256, true), run.dump.picture), "");
}
