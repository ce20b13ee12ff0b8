// What the terminal behind standard input can show, found by asking it: the queries written, and
// its answers read back (pure, so the tests feed it canned answers).
#pragma once

#include <string>

// The largest sizes taken from a terminal, in pixels: its window or a sixel picture (what the
// kernel's window size can hold) and a cell; a larger one reads as not said, so that no product
// of them overflows.
constexpr int maxTerminalPixels = 65535;
constexpr int maxCellPixels = 4096;

// What the answers said; zero where one said nothing.
struct TerminalAbilities {
    bool answered = false;   // the device attributes came back, or every other answer: all in
    bool sixel = false;      // those attributes list sixel graphics (4)
    bool kitty = false;      // the kitty graphics query was answered OK
    int colourRegisters = 0; // XTSMGRAPHICS: sixel colour registers
    int sixelWidth = 0;      // XTSMGRAPHICS: the largest sixel picture
    int sixelHeight = 0;
    int windowWidth = 0; // the text area in pixels (CSI 14 t)
    int windowHeight = 0;
    int cellWidth = 0; // a character cell in pixels (CSI 16 t)
    int cellHeight = 0;
    bool pixelMouse = false; // DECRQM: the mouse can report pixels (SGR-Pixels, mode 1016)
    std::string name;        // XTVERSION: the terminal's name and version ("kitty(0.26.5)")
};

// The questions, in one write: the kitty graphics query, XTSMGRAPHICS for the colour registers
// and the largest sixel picture, the window's and a cell's size in pixels, whether the mouse can
// report pixels, its name and version, and last the primary
// device attributes, which every terminal answers, so that its answer ends the wait for the rest.
extern const char terminalQueries[];

// The answers read so far, parsed: what they tell, and whether the last one is in (the device
// attributes, or every other answer, in any order). Bytes that are no answer (keys typed
// meanwhile, noise) are passed over; a string that one leaves unfinished ends at the next Esc.
TerminalAbilities parseTerminalAnswers(const std::string &bytes);

// Writes the queries to standard output and reads the answers from standard input for at most
// `timeoutMs` in all, the terminal's signal characters off meanwhile; stops at once when the last
// answer is in. Answers that come later still are the key decoder's to drop. Without `askKitty`,
// the kitty query is left out (a multiplexer would take its APC string as a title).
TerminalAbilities askTerminal(int timeoutMs, bool askKitty = true);
