// Standard input as a keyboard: a terminal in raw mode, or a pipe or file of key codes.
#pragma once

#include <string>

#include "keyboard.h"

// Keys from standard input; the source the kit uses in text mode and with the off-screen surface.
extern const KeySource terminalKeys;

// The DOS scan code for a terminal escape sequence given without its ESC ("[A", "OP", "[5~",
// "[1;5C"), or 0 when it is not a key the kit knows.
int scanCodeOfSequence(const std::string &seq);

// Puts standard input's terminal settings back if raw mode changed them; async-signal-safe.
void restoreTerminal();
