// Keys from the web page: the browser's key names to DOS key codes, as the window gives them.
#include <gtest/gtest.h>
#include <vector>

#include "../src/display/key_codes.h"
#include "../src/display/platform/web/web_key_map.h"

namespace {

TEST(PageKeys, BrowserKeyNamesGiveDosCodes) {
    struct Case {
        const char *key;
        bool shift, ctrl, alt;
        std::vector<int> codes;
    } cases[] = {
        {"Enter", false, false, false, {keyEnter}},
        {"Escape", false, false, false, {keyEsc}},
        {" ", false, false, false, {keySpace}},
        {"Backspace", false, false, false, {keyBackspace}},
        {"Tab", true, false, false, {keyExtended, scanShiftTab}},
        {"ArrowUp", false, false, false, {keyExtended, scanUp}},
        {"ArrowDown", true, false, false, {keyExtended, scanDown}}, // Shift gives the same code
        {"ArrowLeft", false, false, false, {keyExtended, scanLeft}},
        {"ArrowRight", false, false, false, {keyExtended, scanRight}},
        {"PageDown", false, false, false, {keyExtended, scanPageDown}},
        {"F1", false, false, false, {keyExtended, scanF1}},
        {"F12", false, false, false, {keyExtended, scanF12}},
        {"8", false, false, false, {keyUp10}}, // the keypad with NumLock on, or the digit row
        {"*", false, false, false, {keyStar}},
        {"-", false, false, false, {keyMinus}},
        {"\xC3\xA9", false, false, false, {0xE9}}, // Latin-1 letters are their code
        {"\xE2\x82\xAC", false, false, false, {}}, // beyond Latin-1: no DOS code
        {"r", false, true, false, {}}, // Ctrl and Alt presses are the browser's own (reload)
        {"ArrowUp", false, true, false, {}},
        {"q", false, false, true, {}},
        {"Shift", true, false, false, {}},
        {"PrintScreen", false, false, false, {}},
        {"Unidentified", false, false, false, {}},
    };
    for (const Case &c : cases) {
        uint8_t out[2] = {99, 99};
        const int n = dosKeyOfWebKey(c.key, c.shift, c.ctrl, c.alt, out);
        EXPECT_EQ(std::vector<int>(out, out + n), c.codes) << c.key;
    }
}

} // namespace
