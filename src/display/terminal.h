// Standard input as a keyboard: a terminal in raw mode, or a pipe or file of key codes.
#pragma once

#include "keyboard.h"

// Keys from standard input; the source the kit uses in text mode and with the off-screen surface.
extern const KeySource terminalKeys;

// Puts standard input's terminal settings back if raw mode changed them; async-signal-safe.
void restoreTerminal();
