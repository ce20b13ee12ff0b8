// SDL key presses as DOS key codes. Only the window surface and its tests include this.
#pragma once

#include <SDL.h>
#include <cstdint>

// The DOS codes for a key press: none, one ordinary code, or 0 and a scan code for an extended
// key. Printable characters are not here: they come from SDL's text input, so that '*' and '-'
// work on every layout and on the keypad. `typedText` says whether this press also typed text:
// a keypad key is then its digit (NumLock on) and gives nothing here, else it is a cursor key.
// Returns how many codes were written to `out`.
int dosKeyOfSdl(const SDL_Keysym &key, bool typedText, uint8_t out[2]);
