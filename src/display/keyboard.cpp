// The kit's key read and key-waiting test, passed on to the key source in use.
#include "terminal.h"

static const KeySource *keys = &terminalKeys; // where keys come from now

int readKey() { return keys->read(); }

bool keyWaiting() { return keys->waiting(); }

void useKeySource(const KeySource *source) { keys = source ? source : &terminalKeys; }
