// Keys from standard input's terminal, decoded as the program reads them, and standard input
// read only after the keys a surface still holds.
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support.h"
#include "../src/display/framebuffer.h"
#include "../src/display/key_choice.h"
#include "../src/display/key_source.h"
#include "../src/display/keyboard.h"
#include "../src/display/loaded_driver.h"
#include "../src/display/surface.h"
#include "../src/display/platform/posix/terminal_decoder.h"

namespace {

TEST(Terminal, EscapeSequencesGiveScanCodes) {
    struct Case {
        const char *seq;
        int scan;
    } cases[] = {
        {"[A", scanUp},
        {"[B", scanDown},
        {"[C", scanRight},
        {"[D", scanLeft},
        {"OA", scanUp},
        {"[1;5C", scanRight},
        {"[H", scanHome},
        {"[F", scanEnd},
        {"[1~", scanHome},
        {"[4~", scanEnd},
        {"[2~", scanInsert},
        {"[3~", scanDelete},
        {"[5~", scanPageUp},
        {"[6~", scanPageDown},
        {"OP", scanF1},
        {"OS", scanF1 + 3},
        {"[15~", scanF1 + 4},
        {"[17~", scanF1 + 5},
        {"[21~", scanF10},
        {"[23~", scanF11},
        {"[24~", scanF12},
        {"[[A", scanF1},
        {"[[E", scanF1 + 4},
        {"[Z", scanShiftTab},
        {"[99~", 0},
        {"[x", 0},
        {"Ox", 0},
        {"[", 0},
        {"[?1;0;256S", 0},
        {"[>1;5C", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(scanCodeOfSequence(c.seq), c.scan) << c.seq;
}

// The bytes of a terminal, decoded into the keys the program reads.
const std::string *decodeBytes; // the bytes decodeKeys hands out, and how many it has
size_t decodeAt;
int nextDecodeByte(int) {
    return decodeAt < decodeBytes->size() ? (unsigned char)(*decodeBytes)[decodeAt++] : -1;
}
std::vector<int> decodeKeys(const std::string &bytes) {
    decodeBytes = &bytes;
    decodeAt = 0;
    std::deque<int> pending;
    std::vector<int> keys;
    while (decodeAt < bytes.size() || !pending.empty())
        keys.push_back(decodeTerminalKey(nextDecodeByte, pending));
    return keys;
}

TEST(Terminal, BytesGiveTheKeysTyped) {
    using S = std::string;
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"plain keys", "a2 \r", {'a', '2', ' ', keyEnter}},
        {"Backspace", "\x7f", {keyBackspace}},
        {"an arrow, then a key", "\x1b[Dx", {keyExtended, scanLeft, 'x'}},
        {"Alt+key: Esc, then the key", "\x1bq", {keyEsc, 'q'}},
        {"Alt+Backspace", "\x1b\x7f", {keyEsc, keyBackspace}},
        {"an unknown sequence is dropped", "\x1b[99~z", {'z'}},
        // Ctrl+@ sends a NUL byte: a bare 0 would make the next key a scan code.
        {"Ctrl+@ is DOS's Ctrl+2, 0 and scan code 3", S("\0A", 2), {keyExtended, scanCtrl2, 'A'}},
        {"Alt+Ctrl+@", S("\x1b\0", 2), {keyEsc, keyExtended, scanCtrl2}},
        // A terminal's answers that come after its questions' wait are no keys.
        {"late answers are dropped",
         "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[?1;0;256S\x1b[?2;0;1024;768S"
         "\x1b[4;768;1024t\x1b[?1016;2$y\x1b[?62;4;22c\x1b]11;rgb:0/0/0\x07x",
         {'x'}},
        {"Alt+_ and Alt+P alone", "\x1b_", {keyEsc, '_'}},
        {"a string cut short by the next sequence",
         "\x1bP>|ki\x1b[?62;4c\x1b[Aq",
         {keyExtended, scanUp, 'q'}},
        {"a sequence cut short by the next", "\x1b[?1;0\x1b[Bq", {keyExtended, scanDown, 'q'}},
    };
    for (const Case &c : cases) EXPECT_EQ(decodeKeys(c.bytes), c.keys) << c.name;
}

// A surface's own keys, as the window holds them: typed into it, read in order.
std::string heldKeys; // typed into the test's surface and not yet read
int heldRead() {
    const int k = (unsigned char)heldKeys.front();
    heldKeys.erase(0, 1);
    return k;
}
bool heldWaiting() { return !heldKeys.empty(); }
const KeySource heldSource = {heldRead, heldWaiting};

// Standard input for the length of a test: a pipe holding `bytes`, then its end.
struct StdinFrom {
    explicit StdinFrom(const std::string &bytes) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
    }
    ~StdinFrom() {
        dup2(saved, 0);
        close(saved);
    }
    int saved = dup(0);
};

TEST(KeySource, KeysTypedIntoTheWindowBeforeItClosedAreReadBeforeStandardInput) {
    struct Case {
        const char *name;
        bool inGraphicsMode;
        std::string held, stdinBytes;
        std::string keys;  // read one after the other
        bool waitingAfter; // keyWaiting once they are read
    } cases[] = {
        {"held keys first, in order, then standard input's to its end (Esc)", false, "ab", "xy",
         "abxy", true},
        {"nothing held: standard input's", false, "", "xy", "xy", true},
        {"while it is open, its keys only", true, "ab", "xy", "ab", false},
    };
    useSurfaceKeys(&heldSource);
    kitMode = {{"offscreen"}, 4, 3, 16};
    for (const Case &c : cases) {
        StdinFrom in(c.stdinBytes);
        heldKeys = c.held;
        if (c.inGraphicsMode) enterScreen();
        std::string keys;
        for (size_t i = 0; i < c.keys.size(); ++i) keys += char(readKey());
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(keyWaiting(), c.waitingAfter) << c.name;
        leaveScreen();
    }
    useSurfaceKeys(kitSurface ? kitSurface->keys : nullptr);
}

} // namespace
