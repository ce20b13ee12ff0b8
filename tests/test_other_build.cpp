// The same program built for another CPU (the arm64 build, run under its emulator) against this
// one: for each key script, the same exit status, output and last picture at 1024 x 768.
// MANDEX_OTHER_BUILD holds the command that runs the other mandex; without it the test is skipped.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

#include "support.h"

namespace {

using namespace keyBytes;

// A zoom into the 80 x 60 pixels around the centre of the screen.
const std::string centreZoom = enter + "4444888" + space + "66666666222222" + space;
// A zoom into 20 x 15 pixels of the start view's boundary in Seahorse Valley, about -0.745+0.11i.
const std::string seahorse =
    enter + "444222" + times(4, up) + space + "662" + times(5, down) + space;

struct ScriptCase {
    const char *name;
    std::string keys;
};

TEST(OtherBuild, GivesTheSameStatusOutputAndPictureForEachScript) {
    const char *other = std::getenv("MANDEX_OTHER_BUILD");
    if (!other || !*other) GTEST_SKIP() << "MANDEX_OTHER_BUILD is not set";
    std::vector<std::string> launcher;
    std::istringstream words(other);
    for (std::string w; words >> w;) launcher.push_back(w);
    const std::string exe = launcher.back();
    launcher.pop_back();

    const ScriptCase cases[] = {
        {"the start view", esc},
        {"a zoom across the neck at -0.75", centreZoom + esc},
        {"a zoom on the boundary in Seahorse Valley, then back with '-'", seahorse + "-" + esc},
        // Four times 12.8 deeper still: the last view is a few float steps wide.
        {"a deep zoom", seahorse + times(4, centreZoom) + esc},
        // 32 zooms on one pixel far outside the set (quick pictures), then one refused.
        {"a zoom refused on a full history, with its message",
         enter + times(38, "8") + space + space + fullHistory() + "x"},
    };
    const std::string driver = driverText("offscreen", 1024, 768, 256);
    for (const ScriptCase &c : cases) {
        const RunResult here = runMandex({c.keys, driver});
        const RunResult there = runMandex({c.keys, driver, exe, {}, false, launcher});
        EXPECT_EQ(there.status, here.status) << c.name;
        EXPECT_EQ(there.out, here.out) << c.name;
        ASSERT_TRUE(here.dumped && there.dumped) << c.name << ": " << there.err;
        EXPECT_EQ(firstDifference(here.dump.picture, there.dump.picture), "") << c.name;
    }
}

} // namespace
