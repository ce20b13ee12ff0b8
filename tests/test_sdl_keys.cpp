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
        std::vector<int> codes;
    } cases[] = {
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, {13}},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, {13}},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, {27}},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, {8}},
        {SDL_SCANCODE_TAB, SDLK_TAB, 0, {9}},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, {0, 15}},
        {SDL_SCANCODE_UP, SDLK_UP, 0, {0, 72}},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NUM, {0, 75}},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, {0, 77}},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, {0, 80}},
        {SDL_SCANCODE_HOME, SDLK_HOME, 0, {0, 71}},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, {0, 81}},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, {0, 83}},
        {SDL_SCANCODE_F1, SDLK_F1, 0, {0, 59}},
        {SDL_SCANCODE_F10, SDLK_F10, 0, {0, 68}},
        {SDL_SCANCODE_F12, SDLK_F12, 0, {0, 134}},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, {0, 72}},    // NumLock off: an arrow
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, {}},  // NumLock on: '8' by text input
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, {}}, // '-' by text input
        {SDL_SCANCODE_A, SDLK_a, 0, {}},               // printable: text input
        {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, {1}},
        {SDL_SCANCODE_Q, SDLK_a, KMOD_RCTRL, {1}}, // the layout's letter, not the key's place
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, {}},
    };
    for (const Case &c : cases) {
        SDL_Keysym key{c.scan, c.sym, c.mod, 0};
        uint8_t out[2] = {99, 99};
        int n = dosKeyOfSdl(key, out);
        EXPECT_EQ(std::vector<int>(out, out + n), c.codes) << SDL_GetScancodeName(c.scan);
    }
}

} // namespace
