// One table from SDL's physical keys to the codes the DOS keyboard BIOS gave for them.
#include "../key_codes.h"
#include "sdl_keys.h"

namespace {

struct KeyMap {
    SDL_Scancode key;
    bool keypad;   // a cursor key only when it types no digit (NumLock off)
    bool extended; // read as 0, then `code` as the scan code
    uint8_t code;
};

constexpr KeyMap keyMap[] = {
    {SDL_SCANCODE_RETURN, false, false, keyEnter},
    {SDL_SCANCODE_KP_ENTER, false, false, keyEnter},
    {SDL_SCANCODE_ESCAPE, false, false, keyEsc},
    {SDL_SCANCODE_BACKSPACE, false, false, keyBackspace},
    {SDL_SCANCODE_TAB, false, false, keyTab},
    {SDL_SCANCODE_UP, false, true, scanUp},
    {SDL_SCANCODE_DOWN, false, true, scanDown},
    {SDL_SCANCODE_LEFT, false, true, scanLeft},
    {SDL_SCANCODE_RIGHT, false, true, scanRight},
    {SDL_SCANCODE_HOME, false, true, scanHome},
    {SDL_SCANCODE_END, false, true, scanEnd},
    {SDL_SCANCODE_PAGEUP, false, true, scanPageUp},
    {SDL_SCANCODE_PAGEDOWN, false, true, scanPageDown},
    {SDL_SCANCODE_INSERT, false, true, scanInsert},
    {SDL_SCANCODE_DELETE, false, true, scanDelete},
    {SDL_SCANCODE_F1, false, true, scanF1},
    {SDL_SCANCODE_F2, false, true, scanF2},
    {SDL_SCANCODE_F3, false, true, scanF3},
    {SDL_SCANCODE_F4, false, true, scanF4},
    {SDL_SCANCODE_F5, false, true, scanF5},
    {SDL_SCANCODE_F6, false, true, scanF6},
    {SDL_SCANCODE_F7, false, true, scanF7},
    {SDL_SCANCODE_F8, false, true, scanF8},
    {SDL_SCANCODE_F9, false, true, scanF9},
    {SDL_SCANCODE_F10, false, true, scanF10},
    {SDL_SCANCODE_F11, false, true, scanF11},
    {SDL_SCANCODE_F12, false, true, scanF12},
    {SDL_SCANCODE_KP_8, true, true, scanUp},
    {SDL_SCANCODE_KP_2, true, true, scanDown},
    {SDL_SCANCODE_KP_4, true, true, scanLeft},
    {SDL_SCANCODE_KP_6, true, true, scanRight},
    {SDL_SCANCODE_KP_7, true, true, scanHome},
    {SDL_SCANCODE_KP_1, true, true, scanEnd},
    {SDL_SCANCODE_KP_9, true, true, scanPageUp},
    {SDL_SCANCODE_KP_3, true, true, scanPageDown},
    {SDL_SCANCODE_KP_0, true, true, scanInsert},
    {SDL_SCANCODE_KP_PERIOD, true, true, scanDelete},
};

} // namespace

int dosKeyOfSdl(const SDL_Keysym &key, bool typedText, uint8_t out[2]) {
    if (key.scancode == SDL_SCANCODE_TAB && (key.mod & KMOD_SHIFT)) {
        out[0] = keyExtended;
        out[1] = scanShiftTab;
        return 2;
    }
    for (const KeyMap &m : keyMap) {
        if (m.key != key.scancode) continue;
        if (m.keypad && typedText) return 0; // a digit, from text input
        if (!m.extended) {
            out[0] = m.code;
            return 1;
        }
        out[0] = keyExtended;
        out[1] = m.code;
        return 2;
    }
    // Ctrl+letter gives the control code (Ctrl-A is 1); text input leaves these out.
    if ((key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT) && key.sym >= SDLK_a && key.sym <= SDLK_z) {
        out[0] = uint8_t(key.sym - SDLK_a + 1);
        return 1;
    }
    return 0;
}
