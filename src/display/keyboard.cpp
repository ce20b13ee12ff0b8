// The kit's key read and key-waiting test, passed on to the key source in use.
#include "kit.h"
#include "terminal.h"

static const KeySource *keys = &terminalKeys; // where keys come from now

int readKey() {
    checkCaughtSignal();
    return keys->read();
}

bool keyWaiting() {
    checkCaughtSignal();
    return keys->waiting();
}

void useKeySource(const KeySource *source) { keys = source ? source : &terminalKeys; }
