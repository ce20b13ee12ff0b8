// Standard input as a keyboard: a terminal in raw mode, or a pipe or file of key codes.
#pragma once

#include <deque>
#include <string>

#include "keyboard.h"

// Keys from standard input; the source the kit uses in text mode and with the off-screen surface.
extern const KeySource terminalKeys;

// The DOS scan code for a terminal escape sequence given without its ESC ("[A", "OP", "[5~",
// "[1;5C"), or 0 when it is not a key the kit knows.
int scanCodeOfSequence(const std::string &seq);

// The decoding of a terminal's bytes into key codes, over any source of bytes: next(timeoutMs)
// gives the next byte, -1 at the end of input, or -2 when timeoutMs (>= 0) passes first. Returns
// a key code 1..255, or 0 for an extended key whose scan code it leaves in `pending` for the next
// call; Esc at the end of input.
int decodeTerminalKey(int (*next)(int timeoutMs), std::deque<int> &pending);

// Puts standard input's terminal settings back if raw mode changed them; async-signal-safe.
void restoreTerminal();
