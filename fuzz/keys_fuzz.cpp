// libFuzzer target for the terminal's key decoder: any byte stream gives key codes 1..255, or 0
// followed by a scan code the decoder knows, never more keys than bytes (an extended key counted
// once), and no plain key that was not typed. Build and run: docs/building.md.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "../src/display/key_codes.h"
#include "../src/display/platform/posix/terminal_decoder.h"

namespace {

const uint8_t *input;      // the bytes being decoded
size_t inputSize, inputAt; // their number, and how many were taken

int nextByte(int) { return inputAt < inputSize ? input[inputAt++] : -1; }

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "keys_fuzz: %s\n", what);
        std::abort();
    }
}

bool knownScanCode(int s) {
    for (int k : {scanCtrl2, scanUp, scanDown, scanRight, scanLeft, scanHome, scanEnd, scanShiftTab,
                  scanInsert, scanDelete, scanPageUp, scanPageDown, scanF11, scanF12})
        if (s == k) return true;
    return s >= scanF1 && s <= scanF10;
}

bool typed(int k) {
    for (size_t i = 0; i < inputSize; ++i)
        if (input[i] == k) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input = data;
    inputSize = size;
    inputAt = 0;
    std::deque<int> pending;
    size_t keys = 0;
    while (inputAt < inputSize || !pending.empty()) {
        const int k = decodeTerminalKey(nextByte, pending);
        check(++keys <= size, "more keys than bytes");
        check(k >= 0 && k <= 255, "a key code out of range");
        if (k == keyExtended) {
            check(!pending.empty(), "an extended key without its scan code");
            check(knownScanCode(decodeTerminalKey(nextByte, pending)), "an unknown scan code");
        } else if (k == keyBackspace) {
            check(typed(keyBackspace) || typed(terminalBackspace), "a Backspace that was not typed");
        } else {
            check(typed(k), "a key that was not typed");
        }
    }
    return 0;
}
