// One table from the browser's key names to the codes the DOS keyboard BIOS gave for them.
#include <cstring>

#include "../../key_codes.h"
#include "web_key_map.h"

namespace {

struct KeyName {
    const char *name;
    bool extended; // read as 0, then `code` as the scan code
    uint8_t code;
};

constexpr KeyName keyNames[] = {
    {"Enter", false, keyEnter},     {"Escape", false, keyEsc},          {"Esc", false, keyEsc},
    {"Backspace", false, keyBackspace}, {"Tab", false, keyTab},         {"ArrowUp", true, scanUp},
    {"ArrowDown", true, scanDown},  {"ArrowLeft", true, scanLeft},      {"ArrowRight", true, scanRight},
    {"Up", true, scanUp},           {"Down", true, scanDown},           {"Left", true, scanLeft},
    {"Right", true, scanRight},     {"Home", true, scanHome},           {"End", true, scanEnd},
    {"PageUp", true, scanPageUp},   {"PageDown", true, scanPageDown},   {"Insert", true, scanInsert},
    {"Delete", true, scanDelete},   {"F1", true, scanF1},               {"F2", true, scanF2},
    {"F3", true, scanF3},           {"F4", true, scanF4},               {"F5", true, scanF5},
    {"F6", true, scanF6},           {"F7", true, scanF7},               {"F8", true, scanF8},
    {"F9", true, scanF9},           {"F10", true, scanF10},             {"F11", true, scanF11},
    {"F12", true, scanF12},
};

int put(uint8_t out[2], bool extended, int code) {
    if (!extended) {
        out[0] = uint8_t(code);
        return 1;
    }
    out[0] = keyExtended;
    out[1] = uint8_t(code);
    return 2;
}

// The code point of a key name that is one character (UTF-8), or -1.
int singleCharacter(const char *key) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(key);
    if (s[0] == 0) return -1;
    if (s[0] < 0x80) return s[1] == 0 ? s[0] : -1;
    if (s[0] >= 0xC0 && s[0] < 0xE0 && (s[1] & 0xC0) == 0x80 && s[2] == 0)
        return (s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    return -1;
}

} // namespace

int dosKeyOfWebKey(const char *key, bool shift, bool ctrl, bool alt, uint8_t out[2]) {
    if (std::strcmp(key, "Tab") == 0 && shift && !ctrl && !alt) return put(out, true, scanShiftTab);
    const int ch = singleCharacter(key);
    if (ctrl || alt) return 0; // the browser's and the desktop's own (reload, close, copy, ...)
    for (const KeyName &k : keyNames)
        if (std::strcmp(k.name, key) == 0) return put(out, k.extended, k.code);
    // Printable characters of Latin-1 are their code, on every layout and on the keypad.
    if (ch >= 32 && ch != 127 && ch < 256) return put(out, false, ch);
    return 0;
}
