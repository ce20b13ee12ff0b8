// mandex in a real terminal: Debian's xterm as a VT340 with 256 sixel colour registers, on an
// X server of the test's own, keys and the mouse typed into it through XTest. What xterm shows is
// read back and compared with the program's dump pixel for pixel, and the terminal's modes and
// settings are read before mandex and after it (Esc, SIGTERM, a hang-up).
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support.h"
#include "xdisplay.h"
#include "../src/display/palette.h"

namespace {

constexpr const char *title = "mandex-in-xterm";

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Waits up to `seconds` for a file to hold something.
std::string awaitFile(const std::string &path, double seconds = 30) {
    for (double t = 0; t < seconds; t += 0.05) {
        const std::string s = slurp(path);
        if (!s.empty()) return s;
        sleepFor(0.05);
    }
    return "";
}

// How the picture in the terminal differs from `p`: "" when each index shows one colour, within
// sixel's percentages of its own (xterm keeps fewer bits: 170 shows as 168), and no two indices of
// different colours show alike. The picture is at (ox, oy) of the window, 1:1.
std::string exactlyShown(const Capture &seen, const Picture &p, int ox = 0, int oy = 0) {
    if (seen.width < p.width + ox || seen.height < p.height + oy)
        return "the terminal is too small";
    std::map<uint16_t, uint32_t> shownAs;
    std::map<uint32_t, uint16_t> indexOf;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint16_t k = p.at(x, y);
            const uint32_t got = seen.at(x + ox, y + oy);
            const Rgb want = displayColour(k, 256);
            const int d[3] = {int(got >> 16) - want.r, int(got >> 8 & 255) - want.g,
                              int(got & 255) - want.b};
            std::ostringstream at;
            at << "(" << x << ", " << y << "): colour " << k;
            for (int c : d)
                if (c < -3 || c > 3) return at.str() + " far off";
            if (shownAs.emplace(k, got).first->second != got) return at.str() + " shown two ways";
            const uint16_t other = indexOf.emplace(got, k).first->second;
            if (other != k && displayColour(other, 256) != want)
                return at.str() + " shown as colour " + std::to_string(other) + " is";
        }
    return "";
}

// Where a terminal that keeps a margin round its text area (kitty, mlterm) shows `p` exactly: the
// offset within `reach` pixels of the window's corner, or false when it shows it nowhere there.
bool findShown(const Capture &seen, const Picture &p, int reach, int &ox, int &oy) {
    for (oy = 0; oy <= reach; ++oy)
        for (ox = 0; ox <= reach; ++ox)
            if (exactlyShown(seen, p, ox, oy).empty()) return true;
    return false;
}

// The keys of a first zoom typed into the terminal, around the neck between the cardioid and
// the large bulb (Enter, the corners by ten-pixel keys and arrows, Space); the bytes that make the
// same zoom off screen.
std::string typeFirstZoom(XClient &x) {
    std::string script;
    for (const auto &[keysym, code] : std::vector<std::pair<const char *, char>>{
             {"Return", '\r'}, {"4", '4'}, {"4", '4'}, {"4", '4'},   {"4", '4'},
             {"4", '4'},       {"8", '8'}, {"8", '8'}, {"8", '8'},   {"Up", 0},
             {"space", ' '},   {"6", '6'}, {"6", '6'}, {"6", '6'},   {"2", '2'},
             {"2", '2'},       {"2", '2'}, {"2", '2'}, {"Right", 0}, {"space", ' '}}) {
        x.key(keysym);
        script += code ? std::string(1, code)
                       : std::string("\0", 1) + char(keysym[0] == 'U' ? 72 : 77); // scan codes
    }
    return script;
}

class Xterm : public ::testing::Test {
protected:
    XServer server;
    XClient x{server.name};
    TempDir dir;
    int xtermPid = -1;
    unsigned long window = 0;

    void SetUp() override {
        if (!server.ok()) GTEST_FAIL() << server.why;
        ASSERT_TRUE(x.ok()) << "cannot connect to " << server.name;
    }
    void TearDown() override {
        if (xtermPid > 0) {
            kill(xtermPid, SIGKILL);
            waitpid(xtermPid, nullptr, 0);
        }
    }

    // Starts the terminal `argv` (whose window has the test's title, and runs `sh -c` with the
    // command given last), in the test's directory, with `env` set, and no X display for mandex
    // unless `display`.
    void launch(std::vector<std::string> argv, const std::string &command, bool display = false,
                const std::vector<std::pair<const char *, const char *>> &env = {}) {
        const std::string inner = (display ? "" : "unset DISPLAY WAYLAND_DISPLAY; ") + command;
        argv.insert(argv.end(), {"sh", "-c", inner});
        const pid_t parent = getpid();
        xtermPid = fork();
        if (xtermPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            if (chdir(dir.path.c_str()) != 0) _exit(1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", server.name.c_str(), 1);
            for (const auto &[name, value] : env) setenv(name, value, 1);
            std::vector<char *> args;
            for (std::string &a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        window = x.findWindow(title);
        ASSERT_NE(window, 0u) << argv[0] << " did not appear";
        x.focus(window);
    }

    // Starts xterm as a VT340 (172 x 60 cells of 6 x 13 pixels: 1032 x 780, or `geometry`)
    // running the shell command.
    void start(const std::string &command, bool display = false,
               const std::string &geometry = "172x60+0+0") {
        launch({"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
                "XTerm*numColorRegisters: 256", "-xrm", "XTerm*maxGraphicSize: 2048x2048", "-fn",
                "fixed", "-geometry", geometry, "-b", "0", "+sb", "-T", title, "-e"},
               command, display);
    }

    // The shell command that runs mandex: the modes before and after it in before and after (whole
    // once there), its status in status, its pid in pid, GRAPHDUMP in dump.png.
    static std::string mandexCommand(const std::string &drivers = "") {
        return std::string(MANDEX_TERMINAL_MODES) + " > before; " +
               (drivers.empty() ? "" : "GRAPHDRIVERS=" + drivers + " ") +
               "GRAPHDUMP=dump.png sh -c 'echo $$ > pid; exec " MANDEX_EXE "' 2> err; "
               "echo $? > status; " MANDEX_TERMINAL_MODES
               " > after.part; mv after.part after; sleep 60";
    }

    int mandexPid() { return std::atoi(awaitFile(dir.file("pid")).c_str()); }

    // What xterm shows once it shows `p` exactly (or, after 30 s, whatever it shows then).
    Capture showing(const Picture &p) {
        return captureWhen(
            x, window, [&](const Capture &c) { return exactlyShown(c, p).empty(); }, 30, title);
    }

    // The modes and settings after mandex are those before it.
    void expectTerminalAsFound(const std::string &how) {
        const std::string after = awaitFile(dir.file("after"));
        const std::string before = slurp(dir.file("before"));
        ASSERT_NE(before.find("1049;2"), std::string::npos) << before;
        EXPECT_EQ(after, before) << how << "\nerr: " << slurp(dir.file("err"));
    }
};

TEST_F(Xterm, TheDefaultDriverShowsTheExactPictureWhereThereIsNoDisplay) {
    ASSERT_NO_FATAL_FAILURE(start(mandexCommand()));
    const Picture start = render(startView(), 1024, 768, 256, true);
    EXPECT_EQ(exactlyShown(showing(start), start), "") << slurp(dir.file("err"));
    x.key("Escape");
    EXPECT_EQ(awaitFile(dir.file("status")), "0\n") << slurp(dir.file("err"));
    const Png dump = readPng(dir.file("dump.png"));
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(firstDifference(start, dump.picture), "");
    expectTerminalAsFound("after Esc");
}

// Keys and a mouse drag typed into xterm make the zoom that the same keys make off screen: the
// keys first (Enter, the corners by ten-pixel keys and arrows, Space), then a press at one
// point, a drag and a release at another, which the kit walks the program's cursor to.
TEST_F(Xterm, KeysAndAMouseDragZoomAsTheOffscreenKeysDo) {
    ASSERT_NO_FATAL_FAILURE(start(mandexCommand()));
    const Picture start = render(startView(), 1024, 768, 256, true);
    showing(start);
    std::string script = typeFirstZoom(x);
    const RunResult firstZoom = runMandex({script + "\x1b", offscreen(1024, 768, 256)});
    ASSERT_TRUE(firstZoom.dumped);
    const int ax = 601, ay = 97, bx = 903, by = 411;
    script += zoomKeys(ax, ay, bx, by);
    const RunResult expected = runMandex({script + "\x1b", offscreen(1024, 768, 256)});
    ASSERT_TRUE(expected.dumped);
    const std::set<uint16_t> colours(expected.dump.picture.pixels.begin(),
                                     expected.dump.picture.pixels.end());
    ASSERT_GT(colours.size(), 20u); // a picture where a pixel off would show

    // The first zoom shown and the program waiting for keys: the press then starts the next.
    EXPECT_EQ(exactlyShown(showing(firstZoom.dump.picture), firstZoom.dump.picture), "");
    EXPECT_TRUE(eventually([&] { return waitsForInput(mandexPid()); }));
    x.pointerTo(window, ax, ay);
    x.leftButton(true);
    for (int i = 1; i <= 8; ++i) { // the cursor follows on the way
        x.pointerTo(window, ax + (bx - ax) * i / 8, ay + (by - ay) * i / 8);
        sleepFor(0.03);
    }
    x.leftButton(false);
    EXPECT_EQ(exactlyShown(showing(expected.dump.picture), expected.dump.picture), "");
    x.key("Escape");
    EXPECT_EQ(awaitFile(dir.file("status")), "0\n") << slurp(dir.file("err"));
    const Png dump = readPng(dir.file("dump.png"));
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(firstDifference(expected.dump.picture, dump.picture), "");
}

// A blinking cursor is a small picture of its band each time: after seconds of them the
// terminal still shows the whole picture exactly, the cursor's pixel aside, and the cursor is
// seen in more than one colour.
TEST_F(Xterm, ABlinkingCursorLeavesThePictureExactAroundIt) {
    ASSERT_NO_FATAL_FAILURE(start(mandexCommand()));
    Picture start = render(startView(), 1024, 768, 256, true);
    showing(start);
    x.key("Return"); // the cursor at the centre
    std::set<uint32_t> cursorColours;
    Capture last;
    for (int i = 0; i < 60; ++i) { // three seconds
        sleepFor(0.05);
        last = x.capture(window);
        cursorColours.insert(last.at(512, 384));
    }
    EXPECT_GT(cursorColours.size(), 3u);
    // The cursor's pixel as the last capture shows it, to compare the rest.
    start.pixels[384 * 1024 + 512] = 0;
    last.rgb[size_t(384) * size_t(last.width) + 512] = 0;
    EXPECT_EQ(exactlyShown(last, start), "");
    x.key("Escape");
    EXPECT_EQ(awaitFile(dir.file("status")), "0\n") << slurp(dir.file("err"));
    expectTerminalAsFound("after Esc at the cursor");
}

// With the terminal driver, where there is a display too.
TEST_F(Xterm, TheTerminalIsLeftAsFoundAfterSigtermAndAHangUp) {
    const std::string exe = MANDEX_EXE;
    const std::string terminalDrivers = exe.substr(0, exe.rfind('/')) + "/terminal";
    for (const int sig : {SIGTERM, SIGHUP}) {
        ASSERT_NO_FATAL_FAILURE(start(mandexCommand(terminalDrivers), true));
        const Picture start = render(startView(), 1024, 768, 256, true);
        showing(start);
        const int pid = mandexPid();
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        EXPECT_EQ(awaitFile(dir.file("status")), std::to_string(128 + sig) + "\n");
        expectTerminalAsFound(strsignal(sig));
        TearDown();
        for (const char *f : {"before", "after", "status", "pid", "err"})
            std::filesystem::remove(dir.file(f));
    }
}

// Debian's kitty (0.26.5) under software GL: the start view, a zoom by keys and one by a drag
// with the mouse each shown exactly as soon as drawn, with no key pressed after them to show
// them; its pixel reports count from 0, and the drag's corners are the screen's pixels under it.
TEST_F(Xterm, KittyShowsEachPictureAsItIsWrittenAndTheMouseExactly) {
    ASSERT_NO_FATAL_FAILURE(launch({"kitty", "--config", "NONE", "-o", "linux_display_server=x11",
                                    "-o", "remember_window_size=no", "-o",
                                    "initial_window_width=1100", "-o", "initial_window_height=800",
                                    "-o", "font_size=10", "--title", title},
                                   mandexCommand(), false, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}));
    const Picture start = render(startView(), 1024, 768, 256, true);
    int ox = 0, oy = 0;
    const auto shownAnywhere = [&](const Picture &p) {
        captureWhen(
            x, window, [&](const Capture &c) { return findShown(c, p, 8, ox, oy); }, 30, title);
        return findShown(x.capture(window), p, 8, ox, oy);
    };
    ASSERT_TRUE(shownAnywhere(start)) << slurp(dir.file("err"));
    const std::string keys = typeFirstZoom(x);
    const RunResult first = runMandex({keys + "\x1b", offscreen(1024, 768, 256)});
    ASSERT_TRUE(first.dumped);
    EXPECT_TRUE(shownAnywhere(first.dump.picture));
    const int ax = 601, ay = 97, bx = 903, by = 411;
    const RunResult expected =
        runMandex({keys + zoomKeys(ax, ay, bx, by) + "\x1b", offscreen(1024, 768, 256)});
    ASSERT_TRUE(expected.dumped);
    EXPECT_TRUE(eventually([&] { return waitsForInput(mandexPid()); })); // then the press
    x.pointerTo(window, ax + ox, ay + oy);
    x.leftButton(true);
    for (int i = 1; i <= 8; ++i) // the cursor follows on the way
        x.pointerTo(window, ax + ox + (bx - ax) * i / 8, ay + oy + (by - ay) * i / 8);
    x.leftButton(false);
    EXPECT_TRUE(shownAnywhere(expected.dump.picture)) << slurp(dir.file("err"));
    x.key("Escape");
    EXPECT_EQ(awaitFile(dir.file("status")), "0\n") << slurp(dir.file("err"));
    const Png dump = readPng(dir.file("dump.png"));
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(firstDifference(expected.dump.picture, dump.picture), "");
    expectTerminalAsFound("kitty, after Esc");
}

// Debian's mlterm: the start view exact, with no text cursor drawn over it (mlterm draws one,
// hollow, where the cursor stands though it is hidden; it stands out of the picture's way). A
// sixel picture there takes the cells under it whole, clear bits shown as the background: the
// blinking cursor's small pictures leave the rest of the picture as it was.
TEST_F(Xterm, MltermShowsTheExactPictureWithNoTextCursorOverIt) {
    ASSERT_NO_FATAL_FAILURE(
        launch({"mlterm", "-g", "110x45", "--sbmod=none", "-T", title, "-e"}, mandexCommand()));
    Picture start = render(startView(), 1024, 768, 256, true);
    int ox = 0, oy = 0;
    captureWhen(
        x, window, [&](const Capture &c) { return findShown(c, start, 8, ox, oy); }, 30, title);
    ASSERT_TRUE(findShown(x.capture(window), start, 8, ox, oy)) << slurp(dir.file("err"));
    x.key("Return"); // the cursor at the centre, blinking
    const Rgb under = displayColour(start.at(512, 384), 256);
    start.pixels[384 * 1024 + 512] = start.at(511, 384);
    const auto cursorShown = [&](const Capture &c) {
        return c.width > 512 + ox && c.height > 384 + oy &&
               c.at(512 + ox, 384 + oy) != (uint32_t(under.r) << 16 | under.g << 8 | under.b);
    };
    // How the picture differs, the cursor's pixel aside (taken as its left neighbour there).
    const auto restShown = [&](Capture c) {
        if (cursorShown(c))
            c.rgb[size_t(384 + oy) * size_t(c.width) + size_t(512 + ox)] = c.at(511 + ox, 384 + oy);
        return exactlyShown(c, start, ox, oy);
    };
    const Capture seen = captureWhen(
        x, window, [&](const Capture &c) { return cursorShown(c) && restShown(c).empty(); }, 30,
        title);
    EXPECT_TRUE(cursorShown(seen));
    EXPECT_EQ(restShown(seen), "") << "with the cursor shown";
    x.key("Escape");
    EXPECT_EQ(awaitFile(dir.file("status")), "0\n") << slurp(dir.file("err"));
}

// A small xterm (80 x 24 cells of 6 x 13) shows the whole picture scaled into its text area with
// nothing in the last text row, where xterm draws no sixel band; grown, it shows the picture 1:1,
// and shrunk, scaled again, whole each time.
TEST_F(Xterm, AnySizeShowsTheWholePictureInsideTheTextArea) {
    ASSERT_NO_FATAL_FAILURE(start(mandexCommand(), false, "80x24+0+0"));
    const Picture start = render(startView(), 1024, 768, 256, true);
    struct Size {
        int columns, rows;
    };
    for (const Size size : {Size{80, 24}, Size{172, 60}, Size{50, 15}}) {
        const int w = size.columns * 6, h = size.rows * 13;
        if (size.columns != 80) x.resize(window, w, h);
        // No band may start in the last row: the picture fits above (rows - 1) * 13, in bands.
        const int bands = ((size.rows - 1) * 13 + 5) / 6 * 6;
        const Picture shown = scaledDown(start, w, std::min(h, bands));
        const Capture seen = captureWhen(
            x, window,
            [&](const Capture &c) {
                return c.width == w && c.height == h && exactlyShown(c, shown).empty();
            },
            30, title);
        const std::string at = std::to_string(size.columns) + " x " + std::to_string(size.rows);
        ASSERT_EQ(exactlyShown(seen, shown), "") << at << "\n" << slurp(dir.file("err"));
        // Below and beside the picture, only the terminal's background.
        const uint32_t background = seen.at(w - 1, h - 1);
        int others = 0;
        for (int y = 0; y < h; ++y)
            for (int x0 = 0; x0 < w; ++x0)
                if ((x0 >= shown.width || y >= shown.height) && seen.at(x0, y) != background)
                    ++others;
        EXPECT_EQ(others, 0) << at;
    }
    x.key("Escape");
    EXPECT_EQ(awaitFile(dir.file("status")), "0\n") << slurp(dir.file("err"));
}

// tmux (Debian's 3.3a) in the VT340 xterm: it shows no sixel picture of its panes, so mandex
// shows its preview there, never asks what tmux would take as the pane's title, and the keys
// typed make the zoom that they make off screen.
TEST_F(Xterm, InTmuxThePreviewIsShownAndTheTitleLeftAlone) {
    std::string run = mandexCommand();
    run.erase(run.rfind("; sleep 60")); // the title read after it first
    dir.write("inside.sh", "tmux display -p '#{pane_title}' > title.before; " + run +
                               "; tmux display -p '#{pane_title}' > title.after; sleep 60");
    const std::string socket = dir.file("tmux.socket");
    ASSERT_NO_FATAL_FAILURE(start("tmux -S " + socket + " -f /dev/null new-session sh inside.sh"));
    const auto pane = [&] {
        FILE *p = popen(("tmux -S " + socket + " capture-pane -p 2>/dev/null").c_str(), "r");
        std::string text;
        char buf[4096];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        if (p) pclose(p);
        return text;
    };
    bool preview = false;
    for (int i = 0; i < 600 && !preview; ++i) {
        preview = pane().find("Preview: not the exact picture") != std::string::npos;
        if (!preview) sleepFor(0.05);
    }
    ASSERT_TRUE(preview) << pane() << slurp(dir.file("err"));
    const std::string keys = typeFirstZoom(x);
    x.key("Escape");
    EXPECT_EQ(awaitFile(dir.file("status")), "0\n") << slurp(dir.file("err"));
    const RunResult expected = runMandex({keys + "\x1b", offscreen(1024, 768, 256)});
    const Png dump = readPng(dir.file("dump.png"));
    ASSERT_TRUE(dump.ok && expected.dumped);
    EXPECT_EQ(firstDifference(expected.dump.picture, dump.picture), "");
    EXPECT_EQ(awaitFile(dir.file("title.after")), slurp(dir.file("title.before")));
    system(("tmux -S " + socket + " kill-server 2>/dev/null").c_str());
}

} // namespace
