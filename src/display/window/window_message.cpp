// The message window: texts printed in text mode that nobody would see otherwise (no terminal,
// no standard input), shown in a box whose button is the key awaited. It opens SDL's video with the
// window's own probe (window.cpp), which is where every opening of a window starts.
#include <string>

#include "sdl_api.h"
#include "window_state.h"

// Where there is no display to show it on, the caller reads the key from standard input as ever.
bool showTextWindow(const std::string &text) {
    std::string why;
    if (!windowProbe(why)) return false; // leaves SDL's video open when there is a display
    const SDL_MessageBoxButtonData ok = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    const SDL_MessageBoxData box = {
        SDL_MESSAGEBOX_INFORMATION, nullptr, "mandex", text.c_str(), 1, &ok, nullptr};
    int pressed;
    const bool shown = sdl.SDL_ShowMessageBox(&box, &pressed) == 0;
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}
