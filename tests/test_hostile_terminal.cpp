// mandex on a pseudo-terminal that misbehaves: answers that never come, come late, a byte at a
// time or after the wait; noise; sizes no terminal has; output it never reads; signals of every
// kind; resizes without end; a hang-up. However it goes, mandex ends when it is asked to, with the
// status that way out gives, the terminal's settings as it found them and its modes reset, nothing
// of the answers echoed and nothing left in the input for the shell.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::string daSixel = "\x1b[?62;4;22c", registers = "\x1b[?1;0;256S";
const std::string reset = "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?80l\x1b[?25h"
                          "\x1b[?1049l";
const std::string prompt = "Press any key to halt:";

enum class Answer { atOnce, byteAtATime, afterTheWait, never };
// What is done once the first picture is up (or, where the terminal reads nothing, once mandex
// has written into it): Esc typed, the signals sent, the terminal hung up, or resizes sent
// without end and Esc typed among them.
enum class Then { esc, signals, hangUp, resizes };

// What few rows change.
struct Setting {
    bool reads = true;      // the terminal reads what mandex writes
    std::string typed = ""; // typed before Esc (mouse reports)
    std::string late = "";  // written right after the answers, after the device attributes
    rlim_t fileLimit = 0;   // ulimit -f for mandex, in bytes (0: none)
    bool large = false;     // a 1024 x 768 screen (else 64 x 48): pictures that fill the terminal
};

struct Row {
    std::string name;
    std::string answers; // written back once the questions have come
    Answer answer;
    Then then;
    std::vector<int> signals;
    int status, endsBy;    // the exit status (-1: ended by a signal), the signal (0: none)
    const char *says = ""; // on standard error, if anything
    Setting set = {};
};

// 3000 bytes of noise typed while mandex asks, the signal characters among them, then the answer.
std::string noise() {
    std::mt19937 random(35);
    std::string bytes = "\x03\x1a\x1c";
    while (bytes.size() < 3000) bytes += char(random() & 0xff);
    return bytes + registers + daSixel;
}

// "SIGUSR1", or "signal 34" for one of no name of its own.
std::string signalName(int sig) {
    const char *name = sigabbrev_np(sig);
    return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

// Bytes of mandex's input not yet read: the terminal set non-canonical first, so that a line cut
// short counts too.
int leftInInput(int slave) {
    termios t;
    tcgetattr(slave, &t);
    t.c_lflag &= tcflag_t(~ICANON);
    tcsetattr(slave, TCSANOW, &t);
    int n = 0;
    ioctl(slave, FIONREAD, &n);
    return n;
}

void setSize(int master, int width, int height) {
    struct winsize ws = {48, 64, uint16_t(width), uint16_t(height)};
    ioctl(master, TIOCSWINSZ, &ws);
}

// mandex through the row's terminal; what it wrote, how it ended, and how long after it was asked
// to end (Esc, a signal, a hang-up) it did.
struct Outcome {
    RunResult run;
    bool ended = false, picture = false;
    int left = 0;
    double endSeconds = 0;
};

Outcome drive(const Row &r) {
    RunOptions options;
    options.driver = driverText("terminal", r.set.large ? 1024 : 64, r.set.large ? 768 : 48, 256);
    options.terminal = true;
    options.extraEnv = {"TERM=xterm-256color"};
    struct rlimit was;
    getrlimit(RLIMIT_FSIZE, &was);
    if (r.set.fileLimit) { // the child's only: set around its start
        struct rlimit limit = {r.set.fileLimit, was.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    MandexProcess mandex(options);
    setrlimit(RLIMIT_FSIZE, &was);
    setSize(mandex.master, 640, 480);
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(underEmulation ? 160 : 20);
    Outcome o;
    std::string out;
    bool asked = false, answered = false, acted = false, prompted = false;
    int resizes = 0;
    Clock::time_point endAsked = Clock::now();
    while (Clock::now() < end && mandex.running()) {
        if (mandex.master >= 0 && (r.set.reads || !answered)) {
            struct pollfd p = {mandex.master, POLLIN, 0};
            poll(&p, 1, 5);
            char buf[65536];
            for (ssize_t n; (n = read(mandex.master, buf, sizeof buf)) > 0;)
                out.append(buf, size_t(n));
        } else {
            poll(nullptr, 0, 5);
        }
        if (!asked && out.find("\x1b[c") != std::string::npos) {
            asked = true;
            if (r.answer == Answer::atOnce) mandex.type(r.answers);
            if (r.answer == Answer::byteAtATime)
                for (char b : r.answers) mandex.type(std::string(1, b));
            if (r.answer != Answer::afterTheWait && r.answer != Answer::never) {
                mandex.type(r.set.late);
                answered = true;
            }
        }
        if (asked && !prompted && out.find(prompt) != std::string::npos) {
            prompted = true; // the wait is over: what comes now comes too late
            mandex.type((r.answer == Answer::afterTheWait ? r.answers : "") + "x");
            endAsked = Clock::now();
        }
        const size_t modes = out.find("\x1b[?1049h");
        o.picture = o.picture ||
                    (modes != std::string::npos && out.find("\x1b\\", modes) != std::string::npos);
        int unread = 0;
        if (!r.set.reads && answered && mandex.master >= 0) ioctl(mandex.master, FIONREAD, &unread);
        if (!acted && (o.picture || unread >= 2048)) {
            acted = true;
            endAsked = Clock::now();
            if (r.then == Then::esc) mandex.type(r.set.typed + "\x1b");
            for (int sig : r.signals) kill(mandex.pid, sig);
            if (r.then == Then::hangUp) {
                close(mandex.master); // the terminal window closed: the session hung up
                mandex.master = -1;
            }
        }
        if (acted && r.then == Then::resizes) { // a resize each turn, each a whole scaled picture
            setSize(mandex.master, resizes % 2 ? 640 : 600, resizes % 2 ? 480 : 450);
            if (++resizes == 20) {
                mandex.type("\x1b");
                endAsked = Clock::now();
            }
        }
    }
    o.ended = mandex.wait(0, o.run);
    if (o.ended) o.endSeconds = std::chrono::duration<double>(Clock::now() - endAsked).count();
    o.run.out = out + o.run.out;
    termios after;
    if (mandex.terminalSettings(after) && !sameSettings(mandex.settingsAtStart, after))
        o.run.err += "the terminal's settings were not put back\n";
    if (mandex.master >= 0) o.left = leftInInput(mandex.slave);
    return o;
}

TEST(HostileTerminal, EndsWhenAskedTheTerminalAsItFoundIt) {
    const struct rlimit noCore = {0, 0}; // the rows that end by a fault's signal dump no core
    setrlimit(RLIMIT_CORE, &noCore);
    const std::string answers = registers + daSixel;
    const std::string huge = "\x1b[4;999999;999999t\x1b[6;4096;4096t" + daSixel;
    const std::string far = "\x1b[<0;999999;999999M\x1b[<32;999999;999999M\x1b[<0;999999;999999m";
    const std::string lateAnswers =
        "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[?2;0;1024;768S";
    const char *noAnswer = "the terminal did not answer";
    using A = Answer;
    using T = Then;
    // clang-format off
    std::vector<Row> rows = {
        {"no answer", "", A::never, T::esc, {}, 1, 0, noAnswer},
        {"late answers", answers, A::atOnce, T::esc, {}, 0, 0, "", {.late = lateAnswers}},
        {"answers a byte at a time", lateAnswers + answers, A::byteAtATime, T::esc, {}, 0, 0},
        {"answers after the wait", answers + lateAnswers, A::afterTheWait, T::esc, {}, 1, 0,
         noAnswer},
        {"noise with the answers", noise(), A::atOnce, T::esc, {}, 0, 0},
        {"huge sizes, a mouse far away", huge, A::atOnce, T::esc, {}, 0, 0, "", {.typed = far}},
        {"resizes without end", answers, A::atOnce, T::resizes, {}, 0, 0, "", {.large = true}},
        {"a hang-up", answers, A::atOnce, T::hangUp, {}, -1, SIGHUP},
        {"output not read, SIGTERM", answers, A::atOnce, T::signals, {SIGTERM}, -1, SIGTERM, "",
         {.reads = false, .large = true}},
        {"output not read, two SIGINT", answers, A::atOnce, T::signals, {SIGINT, SIGINT}, -1,
         SIGINT, "", {.reads = false, .large = true}},
        {"output not read, a hang-up", answers, A::atOnce, T::hangUp, {}, -1, SIGHUP, "",
         {.reads = false, .large = true}},
        {"a dump past ulimit -f", answers, A::atOnce, T::esc, {}, 0, 0, "File too large",
         {.fileLimit = 256}},
    };
    // clang-format on
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGIO, SIGSTKFLT,
                    SIGXCPU, SIGXFSZ, SIGRTMIN, SIGRTMAX, SIGSYS, SIGTRAP, SIGQUIT})
        // An emulator keeps the highest real-time signals for itself: the program never sees them.
        if (!(underEmulation && sig == SIGRTMAX))
            rows.push_back({signalName(sig), answers, A::atOnce, T::signals, {sig}, -1, sig});
    for (const Row &r : rows) {
        const Outcome o = drive(r);
        const RunResult &run = o.run;
        if (!o.ended) {
            ADD_FAILURE() << r.name << ": did not end";
            continue;
        }
        std::printf("%-32s ended %.3f s after it was asked to\n", r.name.c_str(), o.endSeconds);
        // A hang-up's end of input may be read first, as Esc.
        const bool hangUp = r.then == Then::hangUp;
        if (!(hangUp && run.status == 0)) {
            EXPECT_EQ(run.status, r.status) << r.name;
            EXPECT_EQ(run.signal, r.endsBy) << r.name;
        }
        EXPECT_EQ(run.err.find("settings"), std::string::npos) << r.name;
        // An emulator says so when the program it runs ends by a signal that dumps a core.
        std::string err = run.err;
        if (underEmulation && err.rfind("qemu: uncaught target signal", 0) == 0)
            err.erase(0, err.find('\n') + 1);
        if (*r.says)
            EXPECT_NE(err.find(r.says), std::string::npos) << r.name << ": " << err;
        else
            EXPECT_EQ(err, "") << r.name;
        EXPECT_EQ(o.picture, r.status != 1 && r.set.reads) << r.name;
        if (o.picture && !hangUp) { // its modes reset after the last time they were taken up
            const size_t at = run.out.rfind(reset);
            EXPECT_TRUE(at != std::string::npos && at > run.out.rfind("\x1b[?1049h")) << r.name;
        }
        for (const char *echo : {"?62;", "kitty(", "Gi=31;", "999999"})
            EXPECT_EQ(run.out.find(echo), std::string::npos) << r.name << ": " << echo;
        EXPECT_EQ(o.left, 0) << r.name << ": left in the input";
    }
}

} // namespace
