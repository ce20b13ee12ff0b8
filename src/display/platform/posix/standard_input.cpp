// Keys from standard input. On a terminal: raw mode without echo (terminal.cpp), its bytes decoded
// into DOS key codes (terminal_decoder.cpp). From a pipe or file: each byte is a key code. End of
// input reads as Esc, so a script that runs out ends the program instead of hanging it.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "../../key_codes.h"
#include "../../signals.h"
#include "../../standard_input.h"
#include "terminal.h"
#include "terminal_decoder.h"

static bool started = false;    // standard input examined, raw mode entered if a terminal
static bool isTerminal = false; // standard input is a terminal
static std::deque<int> pending; // codes decoded but not yet read (scan codes, a byte after Esc)
static bool (*sequenceHook)(const std::string &) = nullptr; // takes sequences of no key

static void start() {
    if (started) return;
    started = true;
    isTerminal = startRawMode();
}

// Waits until standard input can be read or `timeoutMs` (-1: no end) has passed; whether it can.
// Waits on the signal pipe too: an interrupt ends the program even while it waits for a key.
// A signal handled meanwhile (a resize) does not start the time again: a flood of them must not
// hold back the end of a lone Esc.
static bool waitForInput(int timeoutMs) {
    struct pollfd pfd[2] = {{STDIN_FILENO, POLLIN, 0}, {kitSignalWakeFd, POLLIN, 0}};
    const long long end = monotonicMs() + timeoutMs;
    int r, ms = timeoutMs;
    while ((r = poll(pfd, kitSignalWakeFd >= 0 ? 2 : 1, ms)) < 0 && errno == EINTR)
        if (timeoutMs >= 0) ms = int(std::max(0LL, end - monotonicMs()));
    checkCaughtSignal();
    return r != 0;
}

// One byte of standard input; -1 at the end of input (or when there is none), -2 when
// `timeoutMs` (>= 0) passes first.
static int readByte(int timeoutMs) {
    if (!waitForInput(timeoutMs)) return -2;
    unsigned char b;
    ssize_t n;
    while ((n = read(STDIN_FILENO, &b, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? b : -1;
}

static int terminalRead() {
    start();
    if (isTerminal) return decodeTerminalKey(readByte, pending, sequenceHook);
    int b = readByte(-1);
    return b < 0 ? keyEsc : b;
}

static bool terminalWaiting() {
    start();
    if (!pending.empty()) return true;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0; // a byte, or the end of input (POLLHUP), or no input (POLLNVAL)
}

// Waits for a byte of standard input (or a signal) for up to ms.
static void terminalIdle(int ms) {
    start();
    if (pending.empty()) waitForInput(ms);
}

bool standardInputIsTerminal() {
    start();
    return isTerminal;
}

int standardInputByte(int timeoutMs) {
    start();
    return readByte(timeoutMs);
}

void askingTerminal(bool asking) {
    start();
    rawModeAsking(asking);
}

void setUnknownSequenceHook(bool (*hook)(const std::string &sequence)) { sequenceHook = hook; }

// Nothing is typed into standard input from inside: no pointer reaches a terminal or a pipe.
const KeySource standardInputKeys = {terminalRead, terminalWaiting, terminalIdle, nullptr};
