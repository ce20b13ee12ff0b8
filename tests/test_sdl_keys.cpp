// Keys from the window: SDL's physical keys to DOS key codes.
#include <gtest/gtest.h>
#include <vector>

#include "../src/display/key_codes.h"
#include "../src/display/window/sdl_keys.h"

namespace {

TEST(SdlKeys, PhysicalKeysGiveDosCodes) {
    struct Case {
        SDL_Scancode scan;
        SDL_Keycode sym;
        Uint16 mod;
        bool typedText;
        std::vector<int> codes;
    } cases[] = {
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, false, {keyEnter}},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, false, {keyEnter}},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, false, {keyEsc}},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, false, {keyBackspace}},
        {SDL_SCANCODE_TAB, SDLK_TAB, 0, false, {keyTab}},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, false, {keyExtended, scanShiftTab}},
        {SDL_SCANCODE_UP, SDLK_UP, 0, false, {keyExtended, scanUp}},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NUM, false, {keyExtended, scanLeft}},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, false, {keyExtended, scanRight}},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, false, {keyExtended, scanDown}},
        {SDL_SCANCODE_HOME, SDLK_HOME, 0, false, {keyExtended, scanHome}},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, false, {keyExtended, scanPageDown}},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, false, {keyExtended, scanDelete}},
        {SDL_SCANCODE_F1, SDLK_F1, 0, false, {keyExtended, scanF1}},
        {SDL_SCANCODE_F10, SDLK_F10, 0, false, {keyExtended, scanF10}},
        {SDL_SCANCODE_F12, SDLK_F12, 0, false, {keyExtended, scanF12}},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, false, {keyExtended, scanUp}}, // NumLock off: an arrow
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, true, {}}, // NumLock on: '8' by text input
        // No digit typed: an arrow.
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, false, {keyExtended, scanUp}},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, false, {}}, // '-' by text input
        {SDL_SCANCODE_A, SDLK_a, 0, false, {}},               // printable: text input
        {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, false, {1}},
        {SDL_SCANCODE_Q,
         SDLK_a,
         KMOD_RCTRL,
         false,
         {1}}, // the layout's letter, not the key's place
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false, {}},
    };
    for (const Case &c : cases) {
        SDL_Keysym key{c.scan, c.sym, c.mod, 0};
        uint8_t out[2] = {99, 99};
        int n = dosKeyOfSdl(key, c.typedText, out);
        EXPECT_EQ(std::vector<int>(out, out + n), c.codes) << SDL_GetScancodeName(c.scan);
    }
}

} // namespace
