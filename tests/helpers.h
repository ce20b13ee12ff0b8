// Helpers that the tests and the benchmark share: floats some ulps away, work spread over the
// cores, the bytes that type keys into a script, and the program's views set as its main loop
// sets them.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../src/display/key_codes.h"
#include "../src/explorer/globals.h"

// f moved k floats up (k > 0) or down (k < 0).
inline float ulps(float f, int k) {
    for (; k > 0; --k) f = std::nextafter(f, INFINITY);
    for (; k < 0; ++k) f = std::nextafter(f, -INFINITY);
    return f;
}

// The number of cores this machine has (at least 1).
int allCores();

// Calls work(i) for every i in [0, count), thread t of `threads` taking i = t, t + threads, ...
// One thread works on the caller's own, with no other thread started.
void onAllCores(int count, const std::function<void(int)> &work, int threads = allCores());

// The lines, each ended by a newline: a failure's message listing what a check found.
std::string joinedLines(const std::vector<std::string> &lines);

// Keys as the program reads them off standard input, byte for byte, to build key scripts from.
namespace keyBytes {
inline const std::string esc(1, char(keyEsc)), enter(1, char(keyEnter)), space(1, char(keySpace)),
    star(1, char(keyStar)), minus(1, char(keyMinus));
inline const std::string up = extendedKey(scanUp), down = extendedKey(scanDown),
                         left = extendedKey(scanLeft), right = extendedKey(scanRight);
} // namespace keyBytes

// `keys` n times over.
std::string times(int n, const std::string &keys);

// n zooms, each on the one pixel under the cursor (Enter, Space, Space): 32 fill the history.
std::string pixelZooms(int n);
// The zooms that fill the view history, so that the next one is refused.
std::string fullHistory();

// The start view, as the program sets it (the globals are left as they were).
planeRect startView();

// Sets the globals for `view` on a screen of width x height and colours, with the steps the main
// loop computes before a picture.
void setView(const planeRect &view, int width, int height, int colours);
// The same on the screen the globals have now.
void setView(const planeRect &view);
