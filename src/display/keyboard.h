// Console keyboard of the kit: DOS-style key codes, extended keys as 0 followed by the scan code.
// In text mode the keys come from standard input; a window surface supplies its own while it is
// open, and keys typed into it before it closed are read before standard input's.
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

// A place keys come from, with readKey's and keyWaiting's meaning: standard input, a surface's
// own keys, a test's script.
struct KeySource {
    int (*read)();
    bool (*waiting)();
    // Waits up to `ms` for a key, returning as soon as one may be waiting (null: no waiting, as a
    // test's script has none). The key test calls it when no key is waiting, so that a blinking
    // cursor, which tests for a key at each of its colours, costs next to nothing between them.
    void (*idle)(int ms);
};

// The kit chooses the source by itself: the loaded surface's own keys while it is in graphics
// mode or still holds keys typed into it, standard input otherwise. A source plugged in here is
// read instead, whatever the surface (tests plug in scripts); null gives the choice back to the
// kit.
void useKeySource(const KeySource *source);
