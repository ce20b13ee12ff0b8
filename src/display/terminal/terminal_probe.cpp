// The terminal surface's probe: what the terminal behind standard input shows, found by asking
// it. Exact sixel or kitty pictures where it has them; a preview in text cells where it answers
// but shows neither, or sits behind a multiplexer (tmux, GNU screen) that passes no picture on.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "../driver_mode.h"
#include "terminal_state.h"

namespace {

constexpr int answerTimeoutMs = 500; // a terminal that has not answered by then never will

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Where the kitty query (an APC string) would be taken as a title (tmux, GNU screen) or printed
// (the Linux console): it is left out there.
bool apcUnsafe(const std::string &type) {
    return !environment("TMUX").empty() || !environment("STY").empty() || type == "linux" ||
           type.starts_with("screen") || type.starts_with("tmux");
}

// The preview's colours: 24 bits where the terminal says so (COLORTERM), else the 256 colours;
// on the Linux console, the symbols of its font.
void choosePreview(const std::string &type) {
    const std::string colours = environment("COLORTERM");
    term.graphics = Graphics::preview;
    term.trueColour = colours == "truecolor" || colours == "24bit";
    term.narrowSymbols = type == "linux";
    term.pixelMouse = false;
}

} // namespace

bool terminalProbe(std::string &why) {
    if (!isatty(STDIN_FILENO)) {
        why = "standard input is not a terminal";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        why = "standard output is not a terminal";
        return false;
    }
    const std::string type = environment("TERM");
    if (type.empty() || type == "dumb") {
        why = "the terminal (TERM=" + type + ") has no cursor to draw with";
        return false;
    }
    term.abilities = askTerminal(answerTimeoutMs, !apcUnsafe(type));
    const TerminalAbilities &a = term.abilities;
    if (!a.answered) {
        why = "the terminal did not answer";
        return false;
    }
    // Sixel where the terminal has it with a register for every colour (the pictures shown in a
    // real terminal here; inside tmux, tmux's own answer: a build of it that shows sixel panes);
    // else kitty graphics, in kitty itself: the updates are edits of the picture's frame, which
    // other terminals of its protocol may not carry out (Ghostty has no frames), and a picture
    // that stopped at its first frame would be no picture at all. Else the preview.
    const bool sixelExact = a.sixel && kitMode.colours <= 1024 &&
                            (a.colourRegisters == 0 || a.colourRegisters >= kitMode.colours);
    const bool kittyFrames = a.kitty && a.name.starts_with("kitty"); // never asked in tmux
    term.pixelMouse = a.pixelMouse;
    term.sixelTakesCells = !environment("MLTERM").empty() || type.starts_with("mlterm");
    term.mouseFromZero = false;
    if (sixelExact) {
        term.graphics = Graphics::sixel;
    } else if (kittyFrames) {
        term.graphics = Graphics::kitty;
        term.mouseFromZero = true; // its pixel reports count from 0
    } else {
        choosePreview(type);
    }
    return true;
}
