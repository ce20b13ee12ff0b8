// SIGINT, SIGTERM and SIGHUP as the kit handles them: caught by a thread of its own, acted on at
// the program's next kit call. Each platform has its side: platform/posix/signals.cpp on the
// desktop (a thread that waits for them), platform/web/signals.cpp in the page (which gets none).
#pragma once

#include <atomic>

// Starts catching them (first thing when a driver is loaded, before any thread starts), once each
// closed standard descriptor has /dev/null open on it. Once one is caught, kitCaughtSignal holds
// it and kitSignalWakeFd is readable, and the next kit call ends the process by way of
// endOnCaughtSignal: graphics mode left, terminal restored, the signal raised again. A surface that
// blocks somewhere of its own waits on kitSignalWakeFd as well: the signal thread does nothing
// else, so it never touches a surface's library.
void catchEndingSignals();
extern std::atomic<int> kitCaughtSignal;
extern int kitSignalWakeFd;
[[noreturn]] void endOnCaughtSignal();

// Called at each write and key test: one load when no signal has come.
inline void checkCaughtSignal() {
    if (kitCaughtSignal.load(std::memory_order_relaxed)) endOnCaughtSignal();
}
