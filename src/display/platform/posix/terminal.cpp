// The terminal behind standard input, its settings held here: raw mode entered and left, put back
// from one place that exit, the kit's signal path and the fatal signals all pass through, and
// taken up again after a stop (Ctrl-Z, then fg), with the texts a surface gives for its modes;
// and the writes to it, which a terminal that reads nothing never holds up for long.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "../../signals.h"
#include "../../standard_input.h"
#include "terminal.h"

static struct termios savedTermios;     // its settings before raw mode
static struct termios rawTermios;       // raw mode's
static std::atomic<bool> rawOn{false};  // raw mode is in force (or stopped) and must be undone
static volatile sig_atomic_t asked = 0; // the terminal was asked: its late answers are dropped

static const char *volatile resetText = nullptr;  // a surface's undoing of its modes
static const char *volatile resumeText = nullptr; // and its taking them up again after a stop
static volatile sig_atomic_t *volatile resumed = nullptr; // set once they are taken up again

// The terminal behind standard output opened again, not blocking, so that a terminal that reads
// nothing never holds a write up past a signal or the program's end (standard output's own
// description is the shell's too, and stays blocking); standard output itself where it cannot be.
static int terminalOut = STDOUT_FILENO;
static std::atomic<long long> writesEndAt{0}; // on the way out: when writes give up (0: never)

void endTerminalWritesWithin(int ms) {
    const long long at = monotonicMs() + ms;
    long long was = writesEndAt.load();
    while ((was == 0 || at < was) && !writesEndAt.compare_exchange_weak(was, at)) {
    }
}

// Writes to the terminal, waiting while it takes nothing: until `endAt` (0: no end), or until a
// signal is caught where `woken` (then false). Async-signal-safe.
static bool writeWaiting(const char *p, size_t left, long long endAt, bool woken) {
    while (left > 0) {
        const ssize_t n = write(terminalOut, p, left);
        if (n > 0) {
            p += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return false; // a terminal that is gone (a hang-up)
        const long long ending = writesEndAt.load();
        if (ending && (!endAt || ending < endAt)) endAt = ending;
        const long long now = monotonicMs();
        if (endAt && now >= endAt) return false; // dropped: it will not take them
        struct pollfd pfd[2] = {{terminalOut, POLLOUT, 0}, {kitSignalWakeFd, POLLIN, 0}};
        const int r = poll(pfd, woken && kitSignalWakeFd >= 0 ? 2 : 1,
                           endAt ? int(std::min(endAt - now, 1000LL)) : -1);
        if (r > 0 && (pfd[1].revents & POLLIN) && kitCaughtSignal.load()) return false;
        if (r > 0 && (pfd[1].revents & POLLIN)) drainSignalWake(); // a wake whose signal was taken
    }
    return true;
}

bool writeTerminal(const std::string &bytes) {
    return writeWaiting(bytes.data(), bytes.size(), 0, true);
}

// Writes a static text to the terminal, for at most half a second; async-signal-safe.
static void writeText(const char *text) {
    writeWaiting(text, std::strlen(text), monotonicMs() + 500, false);
}

// The one way back to the user's terminal settings; async-signal-safe, from any thread (the
// signal thread's second signal).
void restoreTerminal() {
    if (const char *text = resetText) {
        resetText = nullptr;
        writeText(text);
    }
    if (!rawOn.exchange(false)) return;
    if (asked) tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
}

static void restoreOnSignal(int sig) {
    restoreTerminal();
    raise(sig); // SA_RESETHAND put the default action back: end as the signal would have
}

// Raw mode again after a stop, if the process is in the terminal's foreground (in the background,
// the next read stops it until it is, and that continuing comes back here).
static void rawAgain() {
    if (rawOn && tcgetpgrp(STDIN_FILENO) == getpgrp())
        tcsetattr(STDIN_FILENO, TCSANOW, &rawTermios);
}

// Continued: raw mode again, and a surface's modes taken up again, once in the foreground (a
// process continued in the background is continued again when it is brought back).
static void rawOnContinue(int) {
    const int saved = errno;
    rawAgain();
    if (rawOn && resetText && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        if (const char *text = resumeText) writeText(text);
        if (volatile sig_atomic_t *flag = resumed) *flag = 1;
    }
    errno = saved;
}

// Ctrl-Z: the user's settings while stopped (a shell's prompt and its line editing), stopped by
// the signal's own default action, raw mode again once continued. Where the kernel does not stop
// the process (an orphaned process group), it only goes on, raw.
static void stopOnSignal(int sig) {
    const int saved = errno;
    if (const char *text = resetText) writeText(text); // the shell's screen while stopped
    if (rawOn) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    struct sigaction dfl = {}, ours = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr); // as it was in the handler: unblocked on return
    sigaction(sig, &ours, nullptr);
    rawAgain();
    errno = saved;
}

bool startRawMode() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTermios) != 0) return false;
    char name[256];
    if (isatty(STDOUT_FILENO) && ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) {
        const int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) terminalOut = fd;
    }
    std::atexit(restoreTerminal);
    struct sigaction sa = {};
    sa.sa_handler = restoreOnSignal;
    sa.sa_flags = SA_RESETHAND;
    // SIGINT, SIGTERM, SIGHUP and the others sent from outside are the kit's own (signals.cpp
    // here); these, a fault's or a quit's, end the process at once.
    for (int sig : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigaction(sig, &sa, nullptr);
    rawTermios = savedTermios;
    // No line editing and no echo; Enter arrives as 13. Ctrl-C still interrupts and Ctrl-Z still
    // stops (ISIG stays).
    rawTermios.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
    rawTermios.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR | IXON));
    rawTermios.c_cc[VMIN] = 1;
    rawTermios.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &rawTermios) != 0) return true;
    rawOn = true;
    struct sigaction stop = {}, resume = {};
    stop.sa_handler = stopOnSignal;
    sigaction(SIGTSTP, &stop, nullptr);
    resume.sa_handler = rawOnContinue; // also after a stop the kit never saw (SIGSTOP)
    sigaction(SIGCONT, &resume, nullptr);
    return true;
}

void rawModeAsking(bool asking) {
    if (!rawOn) return;
    asked = 1;
    if (asking)
        rawTermios.c_lflag &= tcflag_t(~ISIG);
    else
        rawTermios.c_lflag |= ISIG;
    tcsetattr(STDIN_FILENO, TCSANOW, &rawTermios);
}

void setTerminalResetText(const char *text) { resetText = text; }

void setTerminalResumeText(const char *text, volatile sig_atomic_t *done) {
    resumed = done;
    resumeText = text;
}
