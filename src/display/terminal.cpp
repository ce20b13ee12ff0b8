// Keys from standard input. On a terminal: raw mode without echo, escape sequences turned into
// 0 and a PC scan code, Backspace as 8; the terminal's settings are put back from one place that
// exit, the kit's signal path and the fatal signals all pass through. From a pipe or file: each
// byte is a key code. End of input reads as Esc, so a script that runs out ends the program instead
// of hanging it.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "kit.h"
#include "terminal.h"

static constexpr int keyEsc = 27;
static constexpr int sequenceGapMs = 30; // bytes of one escape sequence arrive together

static bool started = false;            // standard input examined, raw mode entered if a terminal
static bool isTerminal = false;         // standard input is a terminal
static struct termios savedTermios;     // its settings before raw mode
static volatile sig_atomic_t rawOn = 0; // raw mode is in force and must be undone
static std::deque<int> pending; // codes decoded but not yet read (scan codes, a byte after Esc)

// The one way back to the user's terminal settings; async-signal-safe.
void restoreTerminal() {
    if (rawOn) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
        rawOn = 0;
    }
}

static void restoreOnSignal(int sig) {
    restoreTerminal();
    raise(sig); // SA_RESETHAND put the default action back: end as the signal would have
}

static void start() {
    if (started) return;
    started = true;
    isTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTermios) == 0;
    if (!isTerminal) return;
    std::atexit(restoreTerminal);
    struct sigaction sa = {};
    sa.sa_handler = restoreOnSignal;
    sa.sa_flags = SA_RESETHAND;
    // SIGINT, SIGTERM and SIGHUP are the kit's own (signals.cpp); these end the process at once.
    for (int sig : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) sigaction(sig, &sa, nullptr);
    struct termios raw = savedTermios;
    // No line editing and no echo; Enter arrives as 13. Ctrl-C still interrupts (ISIG stays).
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) rawOn = 1;
}

// One byte of standard input; -1 at the end of input (or when there is none), -2 when
// `timeoutMs` (>= 0) passes first.
static int readByte(int timeoutMs) {
    // Waits on the signal pipe too: an interrupt ends the program even while it waits for a key.
    struct pollfd pfd[2] = {{STDIN_FILENO, POLLIN, 0}, {kitSignalWakeFd, POLLIN, 0}};
    int r;
    while ((r = poll(pfd, kitSignalWakeFd >= 0 ? 2 : 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    checkCaughtSignal();
    if (r == 0) return -2;
    unsigned char b;
    ssize_t n;
    while ((n = read(STDIN_FILENO, &b, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? b : -1;
}

int scanCodeOfSequence(const std::string &seq) {
    if (seq.size() < 2 || (seq[0] != '[' && seq[0] != 'O')) return 0;
    char final = seq.back();
    std::string params = seq.substr(1, seq.size() - 2);
    if (params.size() == 1 && params[0] == '[') { // Linux console F1..F5: ESC [ [ A..E
        return final >= 'A' && final <= 'E' ? 59 + (final - 'A') : 0;
    }
    // Modifiers ("1;5" for Ctrl) are dropped: DOS gave shifted arrows the same codes here.
    std::string first = params.substr(0, params.find(';'));
    switch (final) {
    case 'A': return 72; // Up
    case 'B': return 80; // Down
    case 'C': return 77; // Right
    case 'D': return 75; // Left
    case 'H': return 71; // Home
    case 'F': return 79; // End
    case 'Z': return 15; // Shift-Tab
    case 'P': return 59; // F1..F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case '~': break;
    default: return 0;
    }
    if (first.empty() || first.size() > 2) return 0;
    switch (std::atoi(first.c_str())) {
    case 1:
    case 7: return 71; // Home
    case 4:
    case 8: return 79;  // End
    case 2: return 82;  // Ins
    case 3: return 83;  // Del
    case 5: return 73;  // PgUp
    case 6: return 81;  // PgDn
    case 11: return 59; // F1..F5
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;
    case 17: return 64; // F6..F10
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;
    case 23: return 133; // F11, F12
    case 24: return 134;
    default: return 0;
    }
}

// Queues the key of a byte that is not Esc: Backspace (127) as 8, Ctrl+@ (0) as DOS's Ctrl+2,
// 0 and scan code 3 (a bare 0 would make the next key a scan code).
static void queueByte(int b, std::deque<int> &pending) {
    if (b == 127) {
        pending.push_back(8);
    } else {
        pending.push_back(b);
        if (b == 0) pending.push_back(3);
    }
}

// After an Esc from a terminal: a lone Esc, Alt+key (Esc, then the key), or a sequence.
static int afterEscape(int (*next)(int timeoutMs), std::deque<int> &pending) {
    int b = next(sequenceGapMs);
    if (b < 0) return keyEsc;
    if (b != '[' && b != 'O') {
        queueByte(b, pending);
        return keyEsc;
    }
    std::string seq(1, char(b));
    for (;;) {
        int c = next(sequenceGapMs);
        if (c < 0) break;
        seq += char(c);
        bool isFinal = c >= 0x40 && c <= 0x7e && seq != "[[";
        if ((isFinal && seq.size() > 1) || seq.size() > 16) break;
    }
    int scan = scanCodeOfSequence(seq);
    if (scan == 0) return -1; // a key we do not know: ignore it
    pending.push_back(scan);
    return 0;
}

int decodeTerminalKey(int (*next)(int timeoutMs), std::deque<int> &pending) {
    for (;;) {
        if (!pending.empty()) {
            int k = pending.front();
            pending.pop_front();
            return k;
        }
        int b = next(-1);
        if (b < 0) return keyEsc;
        if (b != keyEsc) {
            queueByte(b, pending);
            continue;
        }
        int k = afterEscape(next, pending);
        if (k >= 0) return k;
    }
}

static int terminalRead() {
    start();
    if (isTerminal) return decodeTerminalKey(readByte, pending);
    int b = readByte(-1);
    return b < 0 ? keyEsc : b;
}

static bool terminalWaiting() {
    start();
    if (!pending.empty()) return true;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0; // a byte, or the end of input (POLLHUP), or no input (POLLNVAL)
}

const KeySource terminalKeys = {terminalRead, terminalWaiting};
