// Console keyboard of the kit: DOS-style key codes, extended keys as 0 followed by the scan code.
// In text mode the keys come from standard input; a surface with keys of its own (the window)
// supplies them while it is in graphics mode, and keys typed into it before it closed are read
// before standard input's (key_choice.h). A pointer's presses come as keys too (pointer.h).
#pragma once

// Blocks until a key is there and returns its code 0..255. End of input reads as Esc (27).
int readKey();

// True when readKey would return at once (a key, or the end of input, is waiting).
bool keyWaiting();

// Prints one of the program's texts on standard output (in text mode). Where nobody could read
// it (standard output is not a terminal, and standard input is /dev/null or closed, as when
// started from a desktop's menu), the next key read shows what was printed in a message window
// when there is a display, and its button, Enter or Esc is that key.
void printText(const char *text);
