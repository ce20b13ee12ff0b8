// The whole program, run as a user would script it: keys on standard input, the off-screen
// surface, and the picture read back from GRAPHDUMP. Mostly on a 64 x 48 screen of 16 colours.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "support.h"
#include "../src/render/extended.h"
#include "../src/explorer/fractal.h"
#include "../src/render/render.h"

namespace {

constexpr int W = 64, H = 48, C = 16;
const std::string small = offscreen(W, H, C);

using namespace keyBytes;

// Arrow keys that move a cursor by (dx, dy), then Space.
std::string corner(int dx, int dy) {
    return times(std::max(dx, 0), right) + times(std::max(-dx, 0), left) +
           times(std::max(dy, 0), down) + times(std::max(-dy, 0), up) + space;
}

// The view that a selection of the two corners (screen positions) gives, computed here in
// extended arithmetic from the view on screen.
planeRect zoomed(const planeRect &v, int ax, int ay, int bx, int by) {
    using L = Extended;
    const float sp = planeStep(v.pmin, v.pmax, W - 1), sq = planeStep(v.qmin, v.qmax, H - 1);
    auto at = [](int i, float step, float edge) { return float(L(i) * L(step) + L(edge)); };
    return {at(std::min(ax, bx), sp, v.pmin), at(std::min(ay, by), sq, v.qmin),
            at(std::max(ax, bx), sp, v.pmin), at(std::max(ay, by), sq, v.qmin)};
}

void expectPicture(const RunResult &run, const planeRect &view, int w = W, int h = H, int c = C) {
    ASSERT_TRUE(run.dumped && run.dump.ok) << run.err;
    EXPECT_EQ(firstDifference(render(view, w, h, c), run.dump.picture), "");
}

TEST(Program, EscQuitsAtOnceWithTheStartViewOnScreen) {
    RunResult run = runMandex({esc, small});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    expectPicture(run, startView());
    EXPECT_EQ(run.dump.colourType, 3); // palette
    EXPECT_EQ(run.dump.bitDepth, 8);
    EXPECT_EQ(run.dump.palette.size(), size_t(3 * C));
}

TEST(Program, ShippedOffscreenDriverDrawsTheFullSizeStartView) {
    const std::string shipped = std::filesystem::path(MANDEX_EXE).parent_path() / "offscreen";
    RunResult run = runMandex({esc, "", "", {"GRAPHDRIVERS=" + shipped}});
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.dumped && run.dump.ok) << run.err;
    // Under emulation the plain loop is too slow at this size: the fast renderer, checked against
    // it on smaller views, stands in (and the cross build's pictures are compared with the native
    // build's at this size).
    EXPECT_EQ(
        firstDifference(render(startView(), 1024, 768, 256, underEmulation), run.dump.picture), "");
}

TEST(Program, ZoomTakesTheRectangleOfTheChosenPixelsInAnyOrder) {
    // First corner 7 right and 5 up of the centre (32, 24), the second 20 left and 9 down of it.
    RunResult run = runMandex({enter + corner(7, -5) + corner(-20, 9) + esc, small});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    expectPicture(run, zoomed(startView(), 39, 19, 19, 28));
}

TEST(Program, TenPixelKeysMoveTheCursor) {
    // '6' '6' '2' from the centre; '4' '8' '8' '8' from there ('8' at row 4 does nothing).
    RunResult run = runMandex({enter + "662 " + "48888 " + esc, small});
    expectPicture(run, zoomed(startView(), 52, 34, 42, 4));
}

TEST(Program, MinusStepsBackOneViewAPress) {
    const planeRect v0 = startView();
    const planeRect v1 = zoomed(v0, 32 + 5, 24 - 6, 32 - 9, 24 + 4);
    const planeRect v2 = zoomed(v1, 32 - 3, 24 + 2, 32 + 14, 24 + 3);
    const std::string zooms = enter + corner(5, -6) + corner(-14, 10) + "x" + corner(-3, 2) +
                              corner(17, 1) + "?" + corner(1, 1) + corner(2, 2);
    RunResult once = runMandex({zooms + "-" + esc, small});
    expectPicture(once, v2);
    RunResult all = runMandex({zooms + "---" + esc, small});
    expectPicture(all, v0);
    EXPECT_EQ(all.status, 0);
}

TEST(Program, StarEmptiesTheHistoryAndMinusThenStartsASelection) {
    // After '*', '-' finds no history: it starts a selection, here of one pixel at the centre,
    // whose picture is all one colour, that of the centre pixel of the start view.
    RunResult run =
        runMandex({enter + corner(3, 3) + corner(5, 5) + "*-" + corner(0, 0) + space + esc, small});
    ASSERT_TRUE(run.dumped);
    const Picture start = render(startView(), W, H, C);
    const Picture &pic = run.dump.picture;
    EXPECT_TRUE(std::all_of(pic.pixels.begin(), pic.pixels.end(),
                            [&](uint16_t c) { return c == start.at(32, 24); }));
}

TEST(Program, AnExtendedKeyStartsASelectionAndItsScanCodeIsNotACursorKey) {
    // Scan code 0x38 is also the code of '8': if it reached the cursor, the corner would move.
    RunResult run = runMandex({extendedKey(0x38) + space + corner(4, 0) + esc, small});
    expectPicture(run, zoomed(startView(), 32, 24, 36, 24));
}

TEST(Program, EscAtEitherCursorQuitsWithStatusZero) {
    RunResult first = runMandex({enter + right + esc, small});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "");
    expectPicture(first, startView()); // the cursor pixel got its colour back
    RunResult second = runMandex({enter + corner(2, 2) + left + esc, small});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
}

TEST(Program, AThirtyThirdZoomIsRefused) {
    const std::string zooms = fullHistory();
    RunResult refused = runMandex({zooms + enter + "x" + "y", small});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "Too many zooms!\n");
    EXPECT_TRUE(refused.dumped); // graphics mode was left first
    RunResult quit = runMandex({zooms + enter + esc, small});
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.out, "");
    RunResult stepped = runMandex({zooms + "-" + enter + space + space + esc, small}); // 31 again
    EXPECT_EQ(stepped.status, 0);
    EXPECT_EQ(stepped.out, "");
}

TEST(Program, EndOfInputReadsAsEsc) {
    RunResult run = runMandex({enter + corner(1, 1), small});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

const char *const driverError = "Error loading driver!\nPress any key to halt:";

TEST(Program, DriverThatCannotBeLoadedStopsInTextMode) {
    struct Case {
        const char *name;
        std::string driver;
        const char *reason; // in the line on standard error
    } cases[] = {
        {"too many colours", offscreen(W, H, 40000), "colours"},
        // Only the surfaces this build has are offered.
        {"unknown surface", driverText("vga", W, H, C),
         "one of this build's: 'window', 'terminal' and 'offscreen'"},
        {"the page's surface", driverText("canvas", W, H, C),
         "only 'window', 'terminal' and 'offscreen'"},
        // What to try: a display, or the off-screen driver file shipped beside the executable.
        {"a window with no display", driverText("window", W, H, C), "set DISPLAY"},
        {"a window with no display, drawn off screen", driverText("window", W, H, C),
         "GRAPHDRIVERS=" MANDEX_BUILD_DIR "/offscreen"},
    };
    for (const Case &c : cases) {
        RunResult run = runMandex({"x", c.driver});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, driverError) << c.name;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("1024x768.drv"), std::string::npos) << c.name;
        EXPECT_FALSE(run.dumped) << c.name;
    }
}

// `--help` and `--version` print and end with status 0, anything else is refused in one line with
// status 2, and none of them enters graphics mode (no dump) or reads a key.
TEST(Program, HelpAndVersionArePrintedAndOtherArgumentsRefused) {
    const struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err; // what standard output starts with, what standard error holds
    } cases[] = {
        {{"--help"}, 0, "Usage: mandex [--help | --version]\n", ""},
        {{"--version"}, 0, "mandex 0.", ""},
        {{"-x"}, 2, "", "mandex: unknown option '-x' (mandex --help says what it takes)\n"},
        {{"--help", "extra"}, 2, "", "mandex: unknown option '--help'"},
        {{"-\x1b[2J"}, 2, "", "mandex: unknown option '-\\x1b[2J'"},
        {{"picture.png"}, 2, "", "mandex: a poster needs its size and its file"},
    };
    for (const Case &c : cases) {
        RunOptions options{"*", small};
        options.args = c.args;
        const RunResult run = runMandex(options);
        const std::string name = c.args[0];
        EXPECT_EQ(run.status, c.status) << name << ": " << run.err;
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << name;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << name;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "") << name;
            if (name == "--help") {
                for (const char *word : {"GRAPHDRIVERS", "GRAPHDUMP", "Esc", "Space"})
                    EXPECT_NE(run.out.find(word), std::string::npos) << word;
            }
        } else {
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << name;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_FALSE(run.dumped) << name;
    }
}

TEST(Program, ShippedDriverWithoutADisplayOrAGraphicsTerminalFailsToLoad) {
    // It finds 1024x768.drv beside the executable, which names the window, then the terminal; SDL
    // picks its video driver as it will. The one line says why neither could be used.
    for (const char *display : {"DISPLAY=", "DISPLAY=:59999"}) { // none, or no server there
        RunResult run = runMandex({"", "", "", {"SDL_VIDEODRIVER=", display}});
        EXPECT_EQ(run.status, 1) << display;
        EXPECT_EQ(run.out, driverError) << display;
        // The first line (a sanitizer may report SDL's own leaks after it).
        const std::string line = run.err.substr(0, run.err.find('\n') + 1);
        EXPECT_NE(line.find("window: cannot open a display"), std::string::npos) << run.err;
        EXPECT_NE(line.find("; terminal: standard input is not a terminal"), std::string::npos)
            << run.err;
        EXPECT_FALSE(run.dumped) << display;
    }
}

TEST(Program, WithoutADisplayOnlyTheDriverErrorAndItsReasonArePrinted) {
    // No X, no Wayland and no runtime directory: SDL's attempts at each print nothing of their
    // own. From /dev/null the message window is tried as well, and quietly gives way to the text.
    struct Case {
        const char *name;
        std::string input, runtimeDir;
    } cases[] = {
        {"a key from a pipe", "pipe", "XDG_RUNTIME_DIR="},
        {"standard input /dev/null", "/dev/null", "XDG_RUNTIME_DIR="},
        {"a relative runtime directory", "/dev/null", "XDG_RUNTIME_DIR=run"},
    };
    for (const Case &c : cases) {
        RunOptions options{"x", driverText("window", W, H, C)};
        options.extraEnv = {
            "DISPLAY=", "WAYLAND_DISPLAY=", "WAYLAND_SOCKET=", "SDL_VIDEODRIVER=", c.runtimeDir};
        options.input = c.input;
        RunResult run = runMandex(options);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, driverError) << c.name;
        EXPECT_EQ(run.err.rfind("mandex: driver file '", 0), 0u) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.back(), '\n') << c.name;
        EXPECT_NE(run.err.find("display"), std::string::npos) << c.name << ": " << run.err;
    }
}

TEST(Program, DriverFilesAreFoundBesideTheExecutableOrNotAtAll) {
    TempDir alone;
    std::filesystem::copy_file(MANDEX_EXE, alone.file("mandex"));
    std::filesystem::permissions(alone.file("mandex"), std::filesystem::perms::owner_all);
    RunResult missing = runMandex({"", "", alone.file("mandex")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, driverError);
    EXPECT_NE(missing.err.find("not found"), std::string::npos) << missing.err;

    alone.write("1024x768.drv", small);
    RunResult beside = runMandex({esc, "", alone.file("mandex")});
    EXPECT_EQ(beside.status, 0);
    expectPicture(beside, startView());
}

TEST(Program, DumpsKeepTheIndicesForFewAndManyColours) {
    RunResult two = runMandex({esc, offscreen(W, H, 2)});
    expectPicture(two, startView(), W, H, 2);
    EXPECT_EQ(two.dump.colourType, 3);
    EXPECT_EQ(two.dump.palette.size(), 6u);
    RunResult many = runMandex({esc, offscreen(W, H, 32768)});
    expectPicture(many, startView(), W, H, 32768);
    EXPECT_EQ(many.dump.colourType, 0); // greyscale
    EXPECT_EQ(many.dump.bitDepth, 16);
}

// A path or a name from the environment (also where SDL's words quote one) is printed with its
// control bytes (and any byte that is not UTF-8) as \xNN, so that it cannot send the terminal an
// escape sequence; other characters, UTF-8's included, as they are.
TEST(Program, NamesFromTheEnvironmentArePrintedWithTheirControlBytesEscaped) {
    TempDir place;
    const std::string drivers = place.file("\x1b]0;x\a\\"); // holds a driver that fails
    std::filesystem::create_directory(drivers);
    place.write(drivers.substr(place.path.size() + 1) + "/1024x768.drv", offscreen(W, H, 40000));
    const struct Case {
        const char *name;
        std::string setting; // NAME=value
        std::string driver;  // "": none in GRAPHDRIVERS
        std::string said;    // in standard error
    } cases[] = {
        {"GRAPHDUMP",
         "GRAPHDUMP=" + place.file("\x1b[2J\a\x9b"
                                   "1m\xff/pic.png"),
         small, "file '" + place.file("\\x1b[2J\\x07\\x9b1m\\xff/pic.png") + "': No such file"},
        {"GRAPHDUMP in UTF-8", "GRAPHDUMP=" + place.file("Bilder-\u00e9\u6f22/pic.png"), small,
         "file '" + place.file("Bilder-\u00e9\u6f22/pic.png") + "': No such file"},
        {"GRAPHDRIVERS", "GRAPHDRIVERS=" + drivers, "",
         "driver file '" + place.file("\\x1b]0;x\\x07\\x5c/1024x768.drv") + "': line 4"},
        {"SDL_VIDEODRIVER, in SDL's words", "SDL_VIDEODRIVER=x11\x1b[2J",
         driverText("window", W, H, C), "x11\\x1b[2J"},
    };
    for (const Case &c : cases) {
        const RunResult run = runMandex({esc, c.driver, "", {c.setting}});
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(
            std::count_if(run.err.begin(), run.err.end(),
                          [](char b) { return (b >= 0 && b < 0x20 && b != '\n') || b == 0x7f; }),
            0)
            << c.name << ": " << run.err;
    }
}

TEST(Program, ADumpThatCannotBeWrittenIsReportedAndChangesNoStatus) {
    TempDir place;
    place.write("a-file", "x");
    std::filesystem::create_directory(place.file("a-directory"));
    std::filesystem::create_directory(place.file("a-directory/inside"));
    struct Case {
        std::string dump, keys;
        int status;
        std::string out;
    } cases[] = {
        {"/nonexistent/dir/pic.png", esc, 0, ""},
        {place.file("a-directory/inside"), esc, 0, ""}, // a directory: not replaced
        {place.file("a-file/pic.png"), esc, 0, ""},     // under a file
    };
    for (const Case &c : cases) {
        RunResult run = runMandex({c.keys, small, "", {"GRAPHDUMP=" + c.dump}});
        EXPECT_EQ(run.status, c.status) << c.dump;
        EXPECT_EQ(run.out, c.out) << c.dump;
        EXPECT_EQ(run.err.rfind("mandex: cannot write GRAPHDUMP file '" + c.dump + "': ", 0), 0u)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // A full history ends with status 1 whether or not the dump can be written.
    RunResult refused = runMandex(
        {fullHistory() + enter + "xy", small, "", {"GRAPHDUMP=" + place.file("a-directory")}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "Too many zooms!\n");
    EXPECT_NE(refused.err.find("cannot write GRAPHDUMP"), std::string::npos);
    // Nothing left behind: no partial file, no temporary one, the directories still directories.
    auto count = [](const std::string &dir) {
        auto entries = std::filesystem::directory_iterator(dir);
        return std::distance(begin(entries), end(entries));
    };
    EXPECT_EQ(count(place.path), 2);                // a-file, a-directory
    EXPECT_EQ(count(place.file("a-directory")), 1); // inside
    EXPECT_EQ(count(place.file("a-directory/inside")), 0);
}

} // namespace
