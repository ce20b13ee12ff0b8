// The web build's side of the kit's signals: a page gets no SIGINT, SIGTERM or SIGHUP (closing the
// tab ends it), so nothing is ever caught and the checks at each kit call find nothing.
#include <cstdlib>

#include "../../signals.h"

std::atomic<int> kitCaughtSignal{0};
std::atomic<int> kitEndingSignal{0};
int kitSignalWakeFd = -1;

void catchEndingSignals() {}

void endOnCaughtSignal() { std::abort(); } // not reached: no signal is ever caught

void drainSignalWake() {}

void watchResizes(volatile sig_atomic_t *) {}
