// A web page's key presses as DOS key codes, from the names the browser gives them (KeyboardEvent
// `key`). The page's standard input (standard_input.cpp) and its tests include this; it knows
// nothing of the browser itself.
#pragma once

#include <cstdint>

// The DOS codes for a key press named `key` ("ArrowUp", "Enter", "a", "*"): none, one ordinary
// code, or 0 and a scan code for an extended key. As in the window, the keypad is read by NumLock:
// with it on the browser names a keypad key by its digit, with it off by its cursor key. Presses
// with Ctrl or Alt are the browser's own (reload, copy, ...) and give nothing. Returns how many
// codes were written to `out`.
int dosKeyOfWebKey(const char *key, bool shift, bool ctrl, bool alt, uint8_t out[2]);
