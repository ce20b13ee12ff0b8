// A place keys come from, inside the kit: standard input, a surface's own keys, a test's script.
// A type only, so that whatever has keys can say so without knowing who reads them.
#pragma once

// readKey's and keyWaiting's meaning, for one source.
struct KeySource {
    int (*read)();
    bool (*waiting)();
    // Waits up to `ms` for a key, returning as soon as one may be waiting (null: no waiting, as a
    // test's script has none). The key test calls it when no key is waiting, so that a blinking
    // cursor, which tests for a key at each of its colours, costs next to nothing between them.
    void (*idle)(int ms);
    // Queues a key as if it had been typed into this source, after those already waiting (null:
    // nothing can be typed into it). The kit types a pointer's keys this way.
    void (*type)(int code);
};
