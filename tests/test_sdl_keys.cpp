// Keys from the window: SDL's physical keys to DOS key codes.
#include <gtest/gtest.h>
#include <vector>

#include "../src/display/sdl_keys.h"

namespace {

TEST(WindowKeys, SdlKeysGiveDosCodes) {
    struct Case {
        SDL_Scancode scan;
        SDL_Keycode sym;
        Uint16 mod;
        bool typedText;
        std::vector<int> codes;
    } cases[] = {
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, false, {13}},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, false, {13}},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, false, {27}},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, false, {8}},
        {SDL_SCANCODE_TAB, SDLK_TAB, 0, false, {9}},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, false, {0, 15}},
        {SDL_SCANCODE_UP, SDLK_UP, 0, false, {0, 72}},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NUM, false, {0, 75}},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, false, {0, 77}},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, false, {0, 80}},
        {SDL_SCANCODE_HOME, SDLK_HOME, 0, false, {0, 71}},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, false, {0, 81}},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, false, {0, 83}},
        {SDL_SCANCODE_F1, SDLK_F1, 0, false, {0, 59}},
        {SDL_SCANCODE_F10, SDLK_F10, 0, false, {0, 68}},
        {SDL_SCANCODE_F12, SDLK_F12, 0, false, {0, 134}},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, false, {0, 72}},        // NumLock off: an arrow
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, true, {}},       // NumLock on: '8' by text input
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, false, {0, 72}}, // no digit typed: an arrow
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, false, {}},     // '-' by text input
        {SDL_SCANCODE_A, SDLK_a, 0, false, {}},                   // printable: text input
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
