// The caught signal and the pipe that wakes every blocking wait for it (signals.h): set by the
// signal thread (signals.cpp), looked at and drained by whatever waits, the terminal's writes
// among them, which the thread also calls on its way out.
#include <atomic>
#include <unistd.h>

#include "../../signals.h"

std::atomic<int> kitCaughtSignal{0};
int kitSignalWakeFd = -1; // readable once a signal has been caught

void drainSignalWake() {
    char bytes[16];
    while (kitSignalWakeFd >= 0 && read(kitSignalWakeFd, bytes, sizeof bytes) > 0) {
    }
}
