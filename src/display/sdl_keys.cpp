// One table from SDL's physical keys to the codes the DOS keyboard BIOS gave for them.
#include "sdl_keys.h"

namespace {

struct KeyMap {
    SDL_Scancode key;
    bool keypad;   // a cursor key only when it types no digit (NumLock off)
    bool extended; // read as 0, then `code` as the scan code
    uint8_t code;
};

constexpr KeyMap keyMap[] = {
    {SDL_SCANCODE_RETURN, false, false, 13},  {SDL_SCANCODE_KP_ENTER, false, false, 13},
    {SDL_SCANCODE_ESCAPE, false, false, 27},  {SDL_SCANCODE_BACKSPACE, false, false, 8},
    {SDL_SCANCODE_TAB, false, false, 9},      {SDL_SCANCODE_UP, false, true, 72},
    {SDL_SCANCODE_DOWN, false, true, 80},     {SDL_SCANCODE_LEFT, false, true, 75},
    {SDL_SCANCODE_RIGHT, false, true, 77},    {SDL_SCANCODE_HOME, false, true, 71},
    {SDL_SCANCODE_END, false, true, 79},      {SDL_SCANCODE_PAGEUP, false, true, 73},
    {SDL_SCANCODE_PAGEDOWN, false, true, 81}, {SDL_SCANCODE_INSERT, false, true, 82},
    {SDL_SCANCODE_DELETE, false, true, 83},   {SDL_SCANCODE_F1, false, true, 59},
    {SDL_SCANCODE_F2, false, true, 60},       {SDL_SCANCODE_F3, false, true, 61},
    {SDL_SCANCODE_F4, false, true, 62},       {SDL_SCANCODE_F5, false, true, 63},
    {SDL_SCANCODE_F6, false, true, 64},       {SDL_SCANCODE_F7, false, true, 65},
    {SDL_SCANCODE_F8, false, true, 66},       {SDL_SCANCODE_F9, false, true, 67},
    {SDL_SCANCODE_F10, false, true, 68},      {SDL_SCANCODE_F11, false, true, 133},
    {SDL_SCANCODE_F12, false, true, 134},     {SDL_SCANCODE_KP_8, true, true, 72},
    {SDL_SCANCODE_KP_2, true, true, 80},      {SDL_SCANCODE_KP_4, true, true, 75},
    {SDL_SCANCODE_KP_6, true, true, 77},      {SDL_SCANCODE_KP_7, true, true, 71},
    {SDL_SCANCODE_KP_1, true, true, 79},      {SDL_SCANCODE_KP_9, true, true, 73},
    {SDL_SCANCODE_KP_3, true, true, 81},      {SDL_SCANCODE_KP_0, true, true, 82},
    {SDL_SCANCODE_KP_PERIOD, true, true, 83},
};

} // namespace

int dosKeyOfSdl(const SDL_Keysym &key, bool typedText, uint8_t out[2]) {
    if (key.scancode == SDL_SCANCODE_TAB && (key.mod & KMOD_SHIFT)) { // Shift-Tab: 0, 15
        out[0] = 0;
        out[1] = 15;
        return 2;
    }
    for (const KeyMap &m : keyMap) {
        if (m.key != key.scancode) continue;
        if (m.keypad && typedText) return 0; // a digit, from text input
        if (!m.extended) {
            out[0] = m.code;
            return 1;
        }
        out[0] = 0;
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
