// The graphics kit's pure parts: driver files, where they are looked for, the palette and the
// terminal's escape sequences; and which source the kit reads keys from.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <optional>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support.h"
#include "../src/display/driver_file.h"
#include "../src/display/framebuffer.h"
#include "../src/display/key_source.h"
#include "../src/display/keyboard.h"
#include "../src/display/palette.h"
#include "../src/display/screenshot.h"
#include "../src/display/surface.h"
#include "../src/display/platform/posix/terminal_decoder.h"

namespace {

TEST(DriverFile, ValidFilesGiveTheirMode) {
    struct Case {
        const char *text;
        DriverMode mode;
    } cases[] = {
        {"surface window\nwidth 1024\nheight 768\ncolours 256\n", {{"window"}, 1024, 768, 256}},
        {"# a comment\n\n  colours 2 # fewest\r\nheight\t8192\nwidth 2\nsurface offscreen",
         {{"offscreen"}, 2, 8192, 2}},
        {"surface offscreen\nwidth 8192\nheight 2\ncolours 32768\n",
         {{"offscreen"}, 8192, 2, 32768}},
        // Saved by an editor that marks UTF-8 with a byte-order mark.
        {"\xEF\xBB\xBFsurface window\nwidth 64\nheight 48\ncolours 16\n", {{"window"}, 64, 48, 16}},
        // Surfaces in order of preference.
        {"surface window  terminal\toffscreen\nwidth 64\nheight 48\ncolours 16\n",
         {{"window", "terminal", "offscreen"}, 64, 48, 16}},
    };
    for (const Case &c : cases) {
        DriverMode m;
        std::string why;
        ASSERT_TRUE(parseDriverFile(c.text, m, why)) << c.text << ": " << why;
        EXPECT_EQ(m.surfaces, c.mode.surfaces);
        EXPECT_EQ(m.width, c.mode.width);
        EXPECT_EQ(m.height, c.mode.height);
        EXPECT_EQ(m.colours, c.mode.colours);
    }
}

TEST(DriverFile, InvalidFilesSayWhy) {
    const std::string ok = "surface window\nwidth 64\nheight 48\n";
    struct Case {
        std::string text;
        const char *why;
    } cases[] = {
        {ok, "no 'colours' line"},
        {ok + "colours 16\nwidth 64\n", "line 5: 'width' given twice"},
        {ok + "colours 16\ndepth 8\n", "line 5: unknown key 'depth'"},
        // What the file says reaches the terminal only as printable text, and not at length.
        {"surface \x1b]0;owned\a\n", "line 1: surface '\\x1b]0;owned\\x07' is not one of"},
        {ok + "colours " + std::string(100, '9') + "\n",
         "colours '99999999999999999999999999999999...' is not"},
        {std::string(99, '\n') + "surface " + std::string(33, '\xff') + "\n",
         "line 100: surface '\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff...' is not one of"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFsurface window\n",
         "line 1: unknown key '\\xef\\xbb\\xbfsurface'"}, // only one mark is skipped
        {ok + "colours 1\n", "line 4: colours '1' is not a number from 2 to 32768"},
        {ok + "colours 32769\n", "line 4: colours '32769' is not a number from 2 to 32768"},
        {ok + "colours 16x\n", "not a number"},
        {ok + "colours -16\n", "not a number"},
        {ok + "colours 0016777216\n", "not a number"},
        {ok + "colours\n", "line 4: expected 'key value'"},
        {ok + "colours 16 256\n", "line 4: expected 'key value'"},
        {"surface window\nwidth 8193\nheight 48\ncolours 16\n", "width '8193' is not a number"},
        {"surface window\nwidth 64\nheight 1\ncolours 16\n", "height '1' is not a number"},
        {"surface /lib/x.so\nwidth 64\nheight 48\ncolours 16\n",
         "is not one of 'window', 'terminal', 'offscreen' and 'canvas'"},
        {"surface window x\nwidth 64\nheight 48\ncolours 16\n", "line 1: surface 'x' is not"},
        {"surface terminal window terminal\n", "line 1: surface 'terminal' named twice"},
        {ok + std::string("colours 16\0\n", 12), "line 4: not text"},
        {"", "no 'surface' line"},
    };
    for (const Case &c : cases) {
        DriverMode m;
        std::string why;
        EXPECT_FALSE(parseDriverFile(c.text, m, why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << "got: " << why;
        // One short line of printable text, whatever the file holds.
        EXPECT_TRUE(why.size() < 200 &&
                    std::all_of(why.begin(), why.end(),
                                [](unsigned char ch) { return ch >= 0x20 && ch < 0x7f; }))
            << why;
    }
}

TEST(DriverFile, LookedForAsGivenThenGraphDriversThenBesideTheExecutable) {
    using V = std::vector<std::string>;
    EXPECT_EQ(
        driverCandidates("a.drv", "/d", "/opt/m/bin"),
        (V{"a.drv", "/d/a.drv", "/opt/m/bin/a.drv", "/opt/m/bin/../share/mandex/drivers/a.drv"}));
    EXPECT_EQ(driverCandidates("a.drv", "/d/", "/b"),
              (V{"a.drv", "/d/a.drv", "/b/a.drv", "/b/../share/mandex/drivers/a.drv"}));
    EXPECT_EQ(driverCandidates("a.drv", nullptr, ""), (V{"a.drv"}));
    EXPECT_EQ(driverCandidates("a.drv", "", "/b")[1], "/b/a.drv");
}

TEST(DriverFile, FirstExistingFileIsUsedEvenWhenInvalid) {
    TempDir first, second;
    first.write("1024x768.drv", "surface offscreen\nwidth 64\n"); // incomplete
    second.write("1024x768.drv", offscreen(64, 48, 16));
    std::filesystem::create_directory(first.file("dir.drv"));
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(first.path);
    setenv("GRAPHDRIVERS", second.path.c_str(), 1);
    EXPECT_NE(loadGraphDriver("1024x768.drv"), 0); // no falling through to the valid one
    EXPECT_NE(loadGraphDriver("dir.drv"), 0);      // exists, but not a regular file
    std::filesystem::remove(first.file("1024x768.drv"));
    ASSERT_EQ(loadGraphDriver("1024x768.drv"), 0);
    EXPECT_EQ(graphSys->outMaxX, 63);
    EXPECT_EQ(graphSys->outMaxY, 47);
    EXPECT_EQ(graphSys->maxColour, 15);
    second.write("big.drv", offscreen(64, 48, 16) + std::string(4096, '#'));
    EXPECT_NE(loadGraphDriver("big.drv"), 0);
    unsetenv("GRAPHDRIVERS");
    std::filesystem::current_path(cwd);
}

TEST(Palette, VgaDefaultsAndFifteenBitColours) {
    struct Case {
        int k, colours;
        Rgb rgb;
    } cases[] = {
        {0, 256, {0, 0, 0}},
        {1, 256, {0, 0, 170}},
        {6, 256, {170, 85, 0}},
        {7, 256, {170, 170, 170}},
        {15, 256, {255, 255, 255}},
        {16, 256, {0, 0, 0}},
        {23, 256, {97, 97, 97}},
        {31, 256, {255, 255, 255}},
        {32, 256, {0, 0, 255}},
        {36, 256, {255, 0, 255}},
        {40, 256, {255, 0, 0}},
        {44, 256, {255, 255, 0}},
        {48, 256, {0, 255, 0}},
        {52, 256, {0, 255, 255}},
        {55, 256, {0, 65, 255}},
        {56, 256, {125, 125, 255}},
        {104, 256, {0, 0, 113}},
        {176, 256, {0, 0, 65}},
        {247, 256, {44, 48, 65}},
        {248, 256, {0, 0, 0}},
        {255, 256, {0, 0, 0}},
        {9, 16, {85, 85, 255}},
        {0, 32768, {0, 0, 0}},
        {31, 32768, {0, 0, 255}},
        {32767, 32768, {255, 255, 255}},
        {1 << 10, 32768, {8, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(displayColour(c.k, c.colours), c.rgb) << "index " << c.k << " of " << c.colours;
}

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
const Surface surfaceWithKeys = {"keys", nullptr, {}, &heldSource, nullptr};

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
    const Surface *const loaded = kitSurface;
    kitSurface = &surfaceWithKeys;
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
    kitSurface = loaded;
}

// HOME and XDG_CONFIG_HOME set for a test, put back after it.
struct HomeFor {
    explicit HomeFor(const std::string &home) {
        for (const char *name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char *v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~HomeFor() {
        for (const auto &[name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(Screenshot, GoesToThePicturesDirectoryOfTheUsersSettings) {
    TempDir home;
    HomeFor use(home.path);
    EXPECT_EQ(picturesDirectory(), home.path); // no settings and no ~/Pictures
    std::filesystem::create_directories(home.file("Pictures"));
    EXPECT_EQ(picturesDirectory(), home.file("Pictures"));
    std::filesystem::create_directories(home.file(".config"));
    std::filesystem::create_directories(home.file("Bilder"));
    home.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(picturesDirectory(), home.file("Bilder"));
    home.write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + home.file("Pictures") + "\"\n");
    EXPECT_EQ(picturesDirectory(), home.file("Pictures"));
    home.write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/gone\"\n"); // not there
    EXPECT_EQ(picturesDirectory(), home.file("Pictures"));
}

TEST(Screenshot, NeverReplacesAFileAndSaysWhyItCannotWrite) {
    TempDir dir;
    const uint16_t pixels[6] = {0, 1, 2, 3, 4, 5};
    std::string why;
    const std::string first = saveScreenshot(dir.path, pixels, 3, 2, 16, why);
    const std::string second = saveScreenshot(dir.path, pixels, 3, 2, 16, why);
    ASSERT_NE(first, "") << why;
    ASSERT_NE(second, "") << why;
    EXPECT_NE(first, second);
    for (const std::string &path : {first, second}) {
        const Png png = readPng(path);
        ASSERT_TRUE(png.ok) << path;
        EXPECT_EQ(png.picture.pixels, std::vector<uint16_t>(pixels, pixels + 6));
    }
    EXPECT_EQ(saveScreenshot(dir.file("missing"), pixels, 3, 2, 16, why), "");
    EXPECT_NE(why, "");
}

// Print Screen killed at any moment while it saves: the pictures directory holds whole pictures
// under their names and nothing else, never an empty or partial one, never a temporary file. Each
// save runs in a child process, killed after a random part of the time a save takes.
TEST(Screenshot, AKillWhileSavingLeavesAWholePictureOrNothing) {
    TempDir dir;
    const Picture picture = render(startView(), 1024, 768, 256, true);
    const uint16_t *pixels = picture.pixels.data();
    std::string why;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_NE(saveScreenshot(dir.path, pixels, 1024, 768, 256, why), "") << why;
    const double saveSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 rng(20261224);
    std::uniform_real_distribution<double> when(0, 1.2 * saveSeconds);
    for (int kill = 0; kill < 60; ++kill) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            if (write(ready[1], "s", 1) != 1) _exit(2);
            std::string childWhy;
            _exit(saveScreenshot(dir.path, pixels, 1024, 768, 256, childWhy).empty());
        }
        close(ready[1]);
        char b;
        ASSERT_EQ(read(ready[0], &b, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::duration<double>(when(rng)));
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    int pictures = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name.starts_with("mandex-") && name.ends_with(".png")) << name;
        const Png png = readPng(entry.path());
        EXPECT_TRUE(png.ok && png.picture.pixels == picture.pixels)
            << name << ": " << entry.file_size() << " bytes";
        ++pictures;
    }
    EXPECT_GT(pictures, 1) << "no save ever finished before its kill";
}

} // namespace
