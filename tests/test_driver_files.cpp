// Driver files: the mode a valid one gives, why an invalid one is refused and where one is looked
// for; and the colours of a mode, the VGA palette.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "support.h"
#include "../src/display/driver_file.h"
#include "../src/display/palette.h"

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
        {"\xEF\xBB\xBFsurface window\nwidth 64\nheight 48\ncolours 16\n",
         {{"window"}, 64, 48, 16}},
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
         "is not one of this build's: 'offscreen'"},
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

} // namespace
