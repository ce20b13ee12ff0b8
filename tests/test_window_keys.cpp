// Keys typed into the window, read back through the kit's readKey as the program reads them:
// real X key events (XTest) on the test's own X server, through SDL, to DOS key codes.
#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support.h"
#include "xdisplay.h"
#include "../src/display/graph.h"
#include "../src/display/keyboard.h"

namespace {

class WindowKeys : public ::testing::Test {
protected:
    XServer server;
    TempDir dir;
    std::unique_ptr<XClient> x;
    unsigned long window = 0;

    // Opens the window surface in this process, as the program would, on the test's server.
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.why;
        setenv("DISPLAY", server.name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        dir.write("1024x768.drv", driverText("window", 64, 48, 256));
        ASSERT_EQ(loadGraphDriver(dir.file("1024x768.drv").c_str()), 0);
        graphSys->_initGraphics();
        x = std::make_unique<XClient>(server.name);
        window = x->findWindow("mandex");
        ASSERT_NE(window, 0u);
        x->focus(window);
    }

    void TearDown() override {
        if (graphSys) graphSys->_deInitGraphics();
    }

    // The keys that arrive: `expected` of them, waiting up to 5 s, and any that follow within
    // 0.2 s. It polls as the blinking cursor does, without pause: the kit looks at the window's
    // events only every so many calls.
    // With `until`, it also waits for that to hold.
    std::vector<int> keysRead(size_t expected, bool (*until)() = nullptr) {
        using clock = std::chrono::steady_clock;
        std::vector<int> keys;
        auto end = clock::now() + std::chrono::seconds(5);
        bool settled = false;
        while (clock::now() < end) {
            if (keyWaiting()) keys.push_back(readKey());
            if (!settled && keys.size() == expected && (!until || until())) {
                settled = true;
                end = clock::now() + std::chrono::milliseconds(200);
            }
        }
        return keys;
    }
};

TEST_F(WindowKeys, EachKeyPressGivesItsDosCodeOnce) {
    struct Case {
        const char *keysym;
        std::vector<std::string> modifiers;
        std::vector<int> codes;
    } cases[] = {
        {"a", {}, {'a'}},
        {"A", {}, {'A'}},        // Shift+a, through text input
        {"asterisk", {}, {'*'}}, // Shift+8
        {"KP_Multiply", {}, {'*'}},
        {"minus", {}, {'-'}},
        {"KP_Subtract", {}, {'-'}},
        {"space", {}, {' '}},
        {"2", {}, {'2'}},
        {"Return", {}, {keyEnter}},
        {"KP_Enter", {}, {keyEnter}},
        {"BackSpace", {}, {keyBackspace}},
        {"Tab", {}, {keyTab}},
        {"Escape", {}, {keyEsc}},
        {"c", {"Control_L"}, {3}},
        {"z", {"Control_R"}, {26}},
        {"Up", {}, {keyExtended, scanUp}},
        {"Down", {}, {keyExtended, scanDown}},
        {"Left", {}, {keyExtended, scanLeft}},
        {"Right", {}, {keyExtended, scanRight}},
        {"Home", {}, {keyExtended, scanHome}},
        {"End", {}, {keyExtended, scanEnd}},
        {"Prior", {}, {keyExtended, scanPageUp}},
        {"Next", {}, {keyExtended, scanPageDown}},
        {"Insert", {}, {keyExtended, scanInsert}},
        {"Delete", {}, {keyExtended, scanDelete}},
        {"F1", {}, {keyExtended, scanF1}},
        {"F10", {}, {keyExtended, scanF10}},
        {"F11", {}, {keyExtended, scanF11}},
        {"F12", {}, {keyExtended, scanF12}},
        {"KP_Up", {}, {keyExtended, scanUp}}, // NumLock off: the keypad's arrows
        {"KP_Home", {}, {keyExtended, scanHome}},
        {"KP_Delete", {}, {keyExtended, scanDelete}},
    };
    std::vector<int> expected;
    for (const Case &c : cases) {
        x->key(c.keysym, c.modifiers);
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
    }
    std::vector<int> keys = keysRead(expected.size());
    for (size_t i = 0, at = 0; i < std::size(cases); at += cases[i++].codes.size()) {
        std::vector<int> got(keys.begin() + long(std::min(at, keys.size())),
                             keys.begin() +
                                 long(std::min(at + cases[i].codes.size(), keys.size())));
        EXPECT_EQ(got, cases[i].codes) << cases[i].keysym;
    }
    EXPECT_EQ(keys.size(), expected.size()) << "one key press, one key";
}

TEST_F(WindowKeys, KeypadWithNumLockGivesDigits) {
    x->key("Num_Lock");
    for (const char *k : {"KP_Up", "KP_Left", "KP_Right", "KP_Down", "KP_Home", "KP_Multiply"})
        x->key(k); // the same keys as the arrows above, now '8' '4' '6' '2' '7' '*'
    EXPECT_EQ(keysRead(6), (std::vector<int>{'8', '4', '6', '2', '7', '*'}));
    x->key("Num_Lock");
    x->key("KP_Up");
    EXPECT_EQ(keysRead(2), (std::vector<int>{keyExtended, scanUp}));
}

bool fullScreen() { return SDL_GetWindowFlags(SDL_GetWindowFromID(1)) & SDL_WINDOW_FULLSCREEN; }
bool notFullScreen() { return !fullScreen(); }

TEST_F(WindowKeys, AltEnterTogglesFullScreenAndNeverReachesTheProgram) {
    ASSERT_NE(SDL_GetWindowFromID(1), nullptr);
    x->key("Return", {"Alt_L"});
    EXPECT_EQ(keysRead(0, fullScreen), std::vector<int>{});
    EXPECT_TRUE(fullScreen());
    x->key("KP_Enter", {"Alt_L"});
    x->key("x");
    EXPECT_EQ(keysRead(1, notFullScreen), std::vector<int>{'x'});
    EXPECT_FALSE(fullScreen());
}

TEST_F(WindowKeys, HeldKeyRepeats) {
    x->hold("Right", 1.2); // the server's repeat starts after 660 ms, then 25 a second
    std::vector<int> keys = keysRead(6);
    ASSERT_GE(keys.size(), 6u) << "held for 1.2 s";
    for (size_t i = 0; i < keys.size(); i += 2) {
        EXPECT_EQ(keys[i], keyExtended);
        EXPECT_EQ(keys[i + 1], scanRight);
    }
}

} // namespace
