// libFuzzer target for the parser of the terminal's answers: any bytes (answers, keys typed during
// the wait, noise) parse without running past them, give sizes within the bounds that keep their
// products from overflowing and a name of at most 64 bytes, and more bytes never take back an
// answer already in: what the first half said was the last answer still is. Build and run:
// docs/building.md.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../src/display/terminal/terminal_query.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "answers_fuzz: %s\n", what);
        std::abort();
    }
}

bool within(int v, int max) { return v >= 0 && v <= max; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const TerminalAbilities a = parseTerminalAnswers(bytes);
    check(within(a.windowWidth, maxTerminalPixels) && within(a.windowHeight, maxTerminalPixels),
          "a window size out of bounds");
    check(within(a.sixelWidth, maxTerminalPixels) && within(a.sixelHeight, maxTerminalPixels),
          "a sixel size out of bounds");
    check(within(a.cellWidth, maxCellPixels) && within(a.cellHeight, maxCellPixels),
          "a cell size out of bounds");
    check(a.colourRegisters >= 0, "negative colour registers");
    check(a.name.size() <= 64, "a name longer than 64 bytes");
    const TerminalAbilities half = parseTerminalAnswers(bytes.substr(0, size / 2));
    check(!half.answered || a.answered, "an answer taken back by the bytes after it");
    return 0;
}
