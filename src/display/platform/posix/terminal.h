// The terminal behind standard input, its settings and its writes (terminal.cpp): what standard
// input's keys and the desktop's signal thread need of it.
#pragma once

#include <ctime>

// Whether standard input is a terminal; if it is, puts it in raw mode (no line editing, no echo),
// to be put back at exit, on a fatal signal and on Ctrl-Z, and taken up again after a stop. Once.
bool startRawMode();

// While `asking`, raw mode without the signal keys (the terminal's answers are being read); the
// answers that come late are dropped when the settings are put back.
void rawModeAsking(bool asking);

// Puts standard input's terminal settings back if raw mode changed them; async-signal-safe.
void restoreTerminal();
// From now on, writes to the terminal give up `ms` from now at the latest (the program is on its
// way out, and a terminal that reads nothing must not hold it); async-signal-safe.
void endTerminalWritesWithin(int ms);

// The monotonic clock in milliseconds; async-signal-safe.
inline long long monotonicMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}
