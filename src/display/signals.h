// SIGINT, SIGTERM, SIGHUP and every other signal sent to end the program (SIGUSR1, SIGALRM, ...)
// as the kit handles them: caught by a thread of its own, acted on at the program's next kit call.
// Each platform has its side: platform/posix/signals.cpp on the desktop (a thread that waits for
// them), platform/web/signals.cpp in the page (which gets none).
#pragma once

#include <atomic>
#include <csignal>

// Starts catching them (first thing when a driver is loaded, before any thread starts), once each
// closed standard descriptor has /dev/null open on it. Once one is caught, kitCaughtSignal holds
// it and kitSignalWakeFd is readable, and the next kit call ends the process by way of
// endOnCaughtSignal: graphics mode left, terminal restored, the signal raised again. A surface that
// blocks somewhere of its own waits on kitSignalWakeFd as well: the signal thread never touches a
// surface's library. A second signal ends the process from that thread at once (the terminal put
// back), wherever the first one's way out is held up.
void catchEndingSignals();
extern std::atomic<int> kitCaughtSignal;
// The signal that endOnCaughtSignal is acting on: 0 until then.
extern std::atomic<int> kitEndingSignal;
extern int kitSignalWakeFd;
[[noreturn]] void endOnCaughtSignal();
// Empties kitSignalWakeFd once its signal is being acted on, so that a wait on the way out (the
// dump's write) is not woken by it again.
void drainSignalWake();

// Called at each write and key test: one load when no signal has come.
inline void checkCaughtSignal() {
    if (kitCaughtSignal.load(std::memory_order_relaxed)) endOnCaughtSignal();
}

// The terminal's resizes (SIGWINCH), for the terminal surface: from watchResizes(flag) on, each
// sets *flag; watchResizes(nullptr) puts back the action there was before. None in the page.
void watchResizes(volatile sig_atomic_t *flag);
