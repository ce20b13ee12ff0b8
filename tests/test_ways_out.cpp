// Every way the program ends, on a real pseudo-terminal: the terminal's settings afterwards are
// those it found, graphics mode was left (the dump is written), and the status is the one for
// that way out: 0 or 1 from an exit, or the signal itself for SIGINT, SIGTERM and SIGHUP.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "support.h"

namespace {

using namespace keyBytes;

struct WayOut {
    const char *name;
    std::string driver;
    std::string keys; // typed once it waits for keys, then `signal` sent (0: none)
    bool atOnce;      // the signal sent as soon as the keys are typed, else once they are acted on
    int signal;
    int status;       // expected exit status, or -1 when it ends by `endsBy`
    int endsBy;       // expected signal
    bool dumped;      // graphics mode was entered, so left with a dump
    const char *text; // in what the terminal shows
};

// A zoom from the centre into the main cardioid: a picture where every pixel runs 256 iterations.
const std::string heavy = enter + space + "666666" + "2222" + space;

TEST(WaysOut, EachLeavesTheTerminalAsItFoundIt) {
    const std::string small = offscreen(33, 25, 16), full = offscreen(1024, 768, 256);
    const WayOut cases[] = {
        {"Esc in the main loop", small, esc, false, 0, 0, 0, true, ""},
        {"Esc at the cursor", small, enter + "\x1b[A" + esc, false, 0, 0, 0, true, ""},
        {"a full history", small, fullHistory() + enter + "xy", false, 0, 1, 0, true,
         "Too many zooms!"},
        {"Esc on a full history", small, fullHistory() + enter + esc, false, 0, 0, 0, true, ""},
        {"a driver that fails", offscreen(33, 25, 40000), "x", false, 0, 1, 0, false,
         "Error loading driver!\r\nPress any key to halt:"},
        {"Ctrl-C typed at the cursor", small, enter + "\x03", false, 0, -1, SIGINT, true, ""},
        {"SIGINT in the main loop", small, "", false, SIGINT, -1, SIGINT, true, ""},
        {"SIGTERM at the cursor", small, enter, false, SIGTERM, -1, SIGTERM, true, ""},
        {"SIGHUP at the cursor", small, enter + "\x1b[C", false, SIGHUP, -1, SIGHUP, true, ""},
        {"SIGTERM during a picture", full, heavy, true, SIGTERM, -1, SIGTERM, true, ""},
        {"SIGINT at the driver's prompt", offscreen(33, 25, 40000), "", false, SIGINT, -1, SIGINT,
         false, "Press any key to halt:"},
    };
    for (const WayOut &c : cases) {
        RunOptions options{"", c.driver};
        options.terminal = true;
        MandexProcess mandex(options);
        const termios &before = mandex.settingsAtStart;
        // Keys typed before raw mode would wait for a newline, and a signal that came before
        // graphics mode would never see it.
        ASSERT_TRUE(mandex.waitsForKeys()) << c.name << ": never waited for a key";
        mandex.type(c.keys);
        if (c.signal && !c.atOnce) {
            ASSERT_TRUE(mandex.waitsForKeys()) << c.name << ": the keys were not read";
        }
        if (c.signal) kill(mandex.pid, c.signal);
        RunResult run;
        ASSERT_TRUE(mandex.wait(20, run)) << c.name << ": did not end";
        termios after;
        ASSERT_TRUE(mandex.terminalSettings(after));
        EXPECT_TRUE(sameSettings(before, after))
            << c.name << std::hex << ": lflag " << before.c_lflag << " -> " << after.c_lflag
            << ", iflag " << before.c_iflag << " -> " << after.c_iflag;
        EXPECT_TRUE(before.c_lflag & ICANON) << "the terminal started in its usual mode";
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.signal, c.endsBy) << c.name;
        EXPECT_EQ(run.dumped, c.dumped) << c.name;
        if (c.dumped) {
            EXPECT_TRUE(run.dump.ok) << c.name;
        }
        EXPECT_NE(run.out.find(c.text), std::string::npos) << c.name << ": " << run.out;
        // Nothing on standard error, but the one line that says why a driver failed.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.dumped ? 0 : 1) << run.err;
    }
}

TEST(WaysOut, TheTerminalGoingAwayEndsTheProgram) {
    RunOptions options{"", offscreen(33, 25, 16)};
    options.terminal = true;
    MandexProcess mandex(options);
    ASSERT_TRUE(mandex.waitsForKeys());
    mandex.type(enter); // blinking
    ASSERT_TRUE(mandex.waitsForKeys());
    close(mandex.master); // the terminal window closed: the kernel hangs the session up
    mandex.master = -1;
    RunResult run;
    ASSERT_TRUE(mandex.wait(10, run));
    // The hang-up, or the end of input that the read sees first (read as Esc): either way out.
    EXPECT_TRUE(run.signal == SIGHUP || (run.signal == 0 && run.status == 0))
        << run.signal << " " << run.status;
    EXPECT_TRUE(run.dumped && run.dump.ok);
}

// Started with standard input, output or error closed (`mandex <&-`, `>&-`, `2>&-`): the program
// finds /dev/null there, as if it had been given, and its own descriptors (the signal pipe, its
// files) never take those numbers. A closed standard input reads as its end: Esc.
TEST(WaysOut, AClosedStandardDescriptorIsDevNull) {
    struct Case {
        const char *name;
        std::vector<int> closed;
        bool endsByItself; // standard input is gone, so it reads the end of input at once
    } cases[] = {
        {"standard input closed", {0}, true},  {"standard output closed", {1}, false},
        {"standard error closed", {2}, false}, {"standard output and error closed", {1, 2}, false},
        {"all three closed", {0, 1, 2}, true},
    };
    for (const Case &c : cases) {
        RunOptions options{"", offscreen(33, 25, 16)};
        options.terminal = true; // standard input and output, unless closed
        options.closed = c.closed;
        MandexProcess mandex(options);
        RunResult run;
        if (!c.endsByItself) {
            ASSERT_TRUE(mandex.waitsForKeys()) << c.name;
            mandex.type(enter); // a blinking cursor, waiting for keys
            ASSERT_TRUE(mandex.waitsForKeys()) << c.name;
            for (int fd : c.closed) {
                const auto fdPath =
                    "/proc/" + std::to_string(mandex.pid) + "/fd/" + std::to_string(fd);
                std::error_code e;
                EXPECT_EQ(std::filesystem::read_symlink(fdPath, e), "/dev/null")
                    << c.name << ": descriptor " << fd;
            }
            mandex.type(esc);
        }
        if (!mandex.wait(10, run)) {
            ADD_FAILURE() << c.name << ": did not end";
            continue;
        }
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_TRUE(run.dumped && run.dump.ok) << c.name;
    }
}

// A way out whose writes go wrong, on a real pseudo-terminal: a reader of the dump or of standard
// output that has gone makes the write fail and the failure said, the program ending as it would
// have; a dump that a reader never takes holds the program up only until a signal comes, and a
// second signal ends it, within a second, whatever the first one's way out is waiting for. The
// terminal is put back every time.
TEST(WaysOut, AWriteThatFailsOrStallsStillLeavesTheTerminalAsItFoundIt) {
    enum Reader { none, goneAfterSomeBytes, neverReads };
    const struct Case {
        const char *name;
        std::string keys;
        Reader dumpReader;     // none: the dump is a file as ever; else a FIFO with this reader
        const char *output;    // standard output (RunOptions::output): "" the terminal
        std::vector<int> sent; // signals sent once the keys are acted on, the later ones once
                               // the dump has stalled
        int status;            // expected exit status, or -1 when it ends by `endsBy`
        int endsBy;            // expected signal
        const char *said;      // on standard error
    } cases[] = {
        {"Esc, the dump's reader gone", esc, goneAfterSomeBytes, "", {}, 0, 0, "': Broken pipe\n"},
        {"a full history, standard output's reader gone",
         fullHistory() + enter + "xy",
         none,
         "closed pipe",
         {},
         1,
         0,
         "mandex: cannot write standard output: Broken pipe\n"},
        {"Esc, the dump stalled, then SIGTERM",
         esc,
         neverReads,
         "",
         {SIGTERM},
         -1,
         SIGTERM,
         "': interrupted by a signal\n"},
        {"SIGTERM at the cursor, the dump stalled, then SIGTERM",
         enter,
         neverReads,
         "",
         {SIGTERM, SIGTERM},
         -1,
         SIGTERM,
         ""},
        {"SIGINT at the cursor, the dump stalled, then SIGHUP",
         enter,
         neverReads,
         "",
         {SIGINT, SIGHUP},
         -1,
         SIGHUP,
         ""},
    };
    for (const Case &c : cases) {
        TempDir place;
        const std::string fifo = place.file("dump.png");
        int reader = -1;
        RunOptions options{"", offscreen(256, 192, 256)}; // a dump of 8 KB, twice the pipe's room
        if (c.dumpReader != none) {
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
            options.extraEnv = {"GRAPHDUMP=" + fifo};
        }
        options.terminal = true;
        options.output = c.output;
        MandexProcess mandex(options);
        const termios before = mandex.settingsAtStart;
        ASSERT_TRUE(mandex.waitsForKeys()) << c.name;
        mandex.type(c.keys);
        if (c.dumpReader == goneAfterSomeBytes) {
            struct pollfd readable = {reader, POLLIN, 0};
            ASSERT_EQ(poll(&readable, 1, 20000), 1) << c.name << ": nothing written";
            char some[100]; // the first bytes only
            EXPECT_GT(read(reader, some, sizeof some), 0) << c.name;
            close(reader);
            reader = -1;
        }
        // The dump has stalled once it has begun and the program waits for room in the pipe.
        auto stalled = [&] {
            int queued = 0;
            return ioctl(reader, FIONREAD, &queued) == 0 && queued > 0 && waitsForInput(mandex.pid);
        };
        for (size_t i = 0; i < c.sent.size(); ++i) {
            if (i == 0 && c.keys != esc) {
                ASSERT_TRUE(mandex.waitsForKeys()) << c.name << ": the keys were not read";
            } else {
                ASSERT_TRUE(eventually(stalled)) << c.name << ": the dump did not stall";
            }
            if (i > 0) {
                EXPECT_TRUE(mandex.running()) << c.name << ": the first signal was enough";
            }
            kill(mandex.pid, c.sent[i]);
        }
        RunResult run;
        const bool ended = mandex.wait(c.sent.empty() ? 20 : 1, run);
        if (reader >= 0) close(reader);
        ASSERT_TRUE(ended) << c.name << ": did not end";
        termios after;
        ASSERT_TRUE(mandex.terminalSettings(after));
        EXPECT_TRUE(sameSettings(before, after)) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.signal, c.endsBy) << c.name;
        EXPECT_TRUE(run.err.ends_with(c.said)) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), *c.said ? 1 : 0) << run.err;
    }
}

// Stopped and continued on a real pseudo-terminal: the user's settings while stopped, raw mode
// again once continued, whoever changed the settings in between. Ctrl-Z and fg as a shell with job
// control does them, putting back its own settings while the program is stopped; a SIGSTOP that
// the program never sees, then SIGCONT; and a SIGTSTP that the kernel does not act on (the
// program's process group is orphaned, as in every other test here).
TEST(WaysOut, AStopGivesTheTerminalBackAndRawModeComesBackAfter) {
    // Job control needs the terminal on standard error.
    const std::string shell = "exec 2>/dev/tty; set -m; s=$(stty -g); echo \"$s\" >found; \"$@\"; "
                              "stty -g >stopped; stty \"$s\"; fg";
    std::vector<std::string> inShell = {"bash", "-c", shell, "bash"}; // then the emulator, if any
    std::istringstream emulator(MANDEX_EMULATOR);
    for (std::string word; emulator >> word;) inShell.push_back(word);
    const struct Case {
        const char *name;
        std::vector<std::string> launcher;
        std::function<void(MandexProcess &)> stopAndContinue;
    } cases[] = {
        {"Ctrl-Z, then fg in a shell", inShell, [](MandexProcess &mandex) { mandex.type("\x1a"); }},
        {"SIGSTOP, the settings put back, then SIGCONT",
         {},
         [](MandexProcess &mandex) {
             kill(mandex.pid, SIGSTOP);
             const std::string stat = "/proc/" + std::to_string(mandex.pid) + "/stat";
             ASSERT_TRUE(eventually([&] { return slurp(stat).find(") T ") != std::string::npos; }));
             tcsetattr(mandex.slave, TCSANOW, &mandex.settingsAtStart);
             kill(mandex.pid, SIGCONT);
         }},
        {"SIGTSTP that does not stop it",
         {},
         [](MandexProcess &mandex) { kill(mandex.pid, SIGTSTP); }},
    };
    for (const Case &c : cases) {
        RunOptions options{"", offscreen(33, 25, 16)};
        options.terminal = true;
        options.launcher = c.launcher;
        MandexProcess mandex(options);
        const termios &before = mandex.settingsAtStart;
        const bool shell = !c.launcher.empty();
        ASSERT_TRUE(mandex.waitsForKeys()) << c.name;
        mandex.type(enter); // blinking, in raw mode
        ASSERT_TRUE(mandex.waitsForKeys()) << c.name;
        c.stopAndContinue(mandex);
        // Raw again once the stop and the continuing are taken (with a shell, once it has
        // written the settings it found while stopped and continued the program).
        termios now;
        auto rawAgain = [&] {
            return mandex.terminalSettings(now) && !(now.c_lflag & (ICANON | ECHO)) &&
                   (!shell || slurp(mandex.dir.file("stopped")).ends_with("\n")) &&
                   waitsForInput(mandex.programPid());
        };
        EXPECT_TRUE(eventually(rawAgain)) << c.name << ": not raw again";
        if (!c.launcher.empty()) {
            EXPECT_EQ(slurp(mandex.dir.file("stopped")), slurp(mandex.dir.file("found")))
                << c.name << ": the terminal was not given back while stopped";
        }
        mandex.type(esc); // acted on at once, without an Enter
        RunResult run;
        ASSERT_TRUE(mandex.wait(10, run)) << c.name << ": did not end";
        ASSERT_TRUE(mandex.terminalSettings(now));
        EXPECT_TRUE(sameSettings(before, now)) << c.name;
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.out;
        EXPECT_TRUE(run.dumped && run.dump.ok) << c.name;
    }
}

} // namespace
