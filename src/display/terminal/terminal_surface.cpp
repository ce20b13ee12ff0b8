// The terminal surface: the framebuffer shown in the terminal behind standard input, exactly, as
// sixel pictures (every screen colour in a register of its own) or kitty graphics (its colours as
// they are), or, where the terminal shows neither, as a preview in coloured text cells. This file
// enters and leaves graphics mode; the probe, the input and its loop, the picture and the preview
// are files of their own (terminal_state.h).
#include <algorithm>
#include <csignal>
#include <string>

#include "../driver_mode.h"
#include "../framebuffer.h"
#include "../palette.h"
#include "../signals.h"
#include "../standard_input.h"
#include "../surface.h"
#include "terminal_state.h"

TerminalState term;
volatile sig_atomic_t terminalResized = 0;

namespace {

// What the terminal's graphics modes are undone by: mouse reports off, sixel scrolling back, the
// cursor shown, the main screen back; for kitty graphics the picture deleted first (its id is
// kittyImageId's); for the preview the colours reset. Static strings: the fatal signals' handler
// writes them.
#define MANDEX_RESET_MODES                                                                         \
    "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?80l\x1b[?25h\x1b[?1049l"
constexpr char resetModes[] = MANDEX_RESET_MODES;
constexpr char kittyResetModes[] = "\x1b_Ga=d,d=I,i=1024768,q=2\x1b\\" MANDEX_RESET_MODES;
constexpr char previewResetModes[] = "\x1b[0m\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?25h\x1b[?1049l";
#undef MANDEX_RESET_MODES
// What it takes them up by: the alternate screen, cleared; no text cursor (it would cover pixels
// of the picture); sixel pictures at the top left without scrolling; the mouse's presses, drags
// and releases, in pixels where the terminal reports them so. The preview sets no sixel mode.
#define MANDEX_ENTER_MODES "\x1b[?1049h\x1b[?25l\x1b[?80h\x1b[H\x1b[?1000h\x1b[?1002h\x1b[?1006h"
constexpr char enterModes[] = MANDEX_ENTER_MODES;
constexpr char pixelMouseModes[] = MANDEX_ENTER_MODES "\x1b[?1016h";
#undef MANDEX_ENTER_MODES
constexpr char previewModes[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[?1000h\x1b[?1002h\x1b[?1006h";

// The reset for the graphics in use.
const char *modesReset() {
    switch (term.graphics) {
    case Graphics::kitty: return kittyResetModes;
    case Graphics::preview: return previewResetModes;
    default: return resetModes;
    }
}

// What takes the modes up for the graphics in use.
const char *modesEnter() {
    if (term.graphics == Graphics::preview) return previewModes;
    return term.pixelMouse ? pixelMouseModes : enterModes;
}

int terminalInit() {
    enterScreen();
    term.rgb.resize(size_t(std::max(kitMode.colours, 1)) * 3);
    for (int k = 0; k < kitMode.colours; ++k) {
        const Rgb c = displayColour(k, kitMode.colours);
        term.rgb[size_t(k) * 3] = c.r;
        term.rgb[size_t(k) * 3 + 1] = c.g;
        term.rgb[size_t(k) * 3 + 2] = c.b;
    }
    term.keys.clear();
    term.keyAt = 0;
    term.open = true;
    setTerminalResetText(modesReset());
    setUnknownSequenceHook(terminalSequence);
    // After Ctrl-Z and fg, the modes again and the whole picture (the stop reset them).
    const char *modes = modesEnter();
    setTerminalResumeText(modes, &terminalResized);
    writeAll(modes);
    watchResizes(&terminalResized); // a resized terminal gets the picture again, at its new scale
    term.kittyPlaced = false;
    showWholePicture();
    return 0;
}

// Keys typed into the surface and not yet read stay: the kit's key read takes them first.
void terminalDeInit() {
    if (!term.open) return;
    if (needsPicture()) showPicture(); // the last writes too: the cursor's pixel put back
    watchResizes(nullptr);
    term.open = false;
    if (term.graphics == Graphics::preview) previewEnd();
    leaveScreen();
    setUnknownSequenceHook(nullptr);
    writeAll(std::string("\x1b[2J") + modesReset());
    setTerminalResumeText(nullptr, nullptr);
    setTerminalResetText(nullptr);
}

uint16_t terminalGetPixel(int16_t x, int16_t y) { return kitPixels[kitPixelIndex(x, y)]; }

void terminalPutPixel(int16_t x, int16_t y, uint16_t colour) {
    kitPixels[kitPixelIndex(x, y)] = colour;
    term.dirty.add(x, y);
    checkCaughtSignal();
    tick();
}

} // namespace

extern const Surface terminalSurface = {
    "terminal",
    terminalProbe,
    {terminalInit, terminalDeInit, terminalGetPixel, terminalPutPixel, 0, 0, 0},
    &terminalKeys,
    nullptr, // its texts are shown as text, in the terminal
};
