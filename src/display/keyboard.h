// Console keyboard of the kit: DOS-style key codes, extended keys as 0 followed by the scan code.
// In text mode the keys come from standard input; a window surface supplies its own while it is
// open.
#pragma once

// Blocks until a key is there and returns its code 0..255. End of input reads as Esc (27).
int readKey();

// True when readKey would return at once (a key, or the end of input, is waiting).
bool keyWaiting();

// Where keys come from. The kit switches sources as it enters and leaves a window; tests plug in
// scripted sources. A null source means standard input.
struct KeySource {
    int (*read)();
    bool (*waiting)();
};
void useKeySource(const KeySource *source);
