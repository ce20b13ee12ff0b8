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
// different colours show alike. The picture is at the top left, 1:1.
std::string exactlyShown(const Capture &seen, const Picture &p) {
    if (seen.width < p.width || seen.height < p.height) return "the terminal is too small";
    std::map<uint16_t, uint32_t> shownAs;
    std::map<uint32_t, uint16_t> indexOf;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint16_t k = p.at(x, y);
            const uint32_t got = seen.at(x, y);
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

    // Starts xterm (172 x 60 cells of 6 x 13 pixels: 1032 x 780) running the shell command, in
    // the test's directory, with no X display for mandex unless `display`.
    void start(const std::string &command, bool display = false) {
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
            const std::string inner = (display ? "" : "unset DISPLAY WAYLAND_DISPLAY; ") + command;
            execlp("xterm", "xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
                   "XTerm*numColorRegisters: 256", "-xrm", "XTerm*maxGraphicSize: 2048x2048", "-fn",
                   "fixed", "-geometry", "172x60+0+0", "-b", "0", "+sb", "-T", title, "-e", "sh",
                   "-c", inner.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        window = x.findWindow(title);
        ASSERT_NE(window, 0u) << "xterm did not appear";
        x.focus(window);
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
    std::string script;
    // Around the neck between the cardioid and the large bulb.
    for (const auto &[keysym, code] : std::vector<std::pair<const char *, char>>{
             {"Return", '\r'}, {"4", '4'}, {"4", '4'}, {"4", '4'},   {"4", '4'},
             {"4", '4'},       {"8", '8'}, {"8", '8'}, {"8", '8'},   {"Up", 0},
             {"space", ' '},   {"6", '6'}, {"6", '6'}, {"6", '6'},   {"2", '2'},
             {"2", '2'},       {"2", '2'}, {"2", '2'}, {"Right", 0}, {"space", ' '}}) {
        x.key(keysym);
        script += code ? std::string(1, code)
                       : std::string("\0", 1) + char(keysym[0] == 'U' ? 72 : 77); // scan codes
    }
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

} // namespace
