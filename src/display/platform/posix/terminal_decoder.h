// The terminal's bytes as DOS key codes: escape sequences to scan codes, over any source of
// bytes. Pure, so that the tests and the key fuzzer drive it; standard_input.cpp feeds it standard
// input.
#pragma once

#include <deque>
#include <string>

// What a terminal's Backspace sends (DEL); it reads as keyBackspace.
constexpr int terminalBackspace = 127;

// The DOS scan code for a terminal escape sequence given without its ESC ("[A", "OP", "[5~",
// "[1;5C"), or 0 when it is not a key the kit knows.
int scanCodeOfSequence(const std::string &seq);

// The decoding of a terminal's bytes into key codes: next(timeoutMs) gives the next byte, -1 at
// the end of input, or -2 when timeoutMs (>= 0) passes first. Returns a key code 1..255, or 0 for
// an extended key whose scan code it leaves in `pending` for the next call; Esc at the end of
// input. A sequence it knows no key for is skipped; where `unknown` is given it is handed there
// first, and when that takes it (returns true) the decoding returns -1, no key.
int decodeTerminalKey(int (*next)(int timeoutMs), std::deque<int> &pending,
                      bool (*unknown)(const std::string &sequence) = nullptr);
