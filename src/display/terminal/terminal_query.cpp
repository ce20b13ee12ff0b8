// Asking the terminal what it shows. Every answer is an escape sequence; they are told apart by
// their introducer and final byte, and anything else between them is skipped, so a key typed
// during the wait or a garbled answer cannot make the parser fail or run past its input.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "../signals.h"
#include "../standard_input.h"
#include "terminal_query.h"

const char terminalQueries[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" // kitty graphics
                               "\x1b[?1;1;0S"                               // colour registers
                               "\x1b[?2;1;0S"                               // largest sixel
                               "\x1b[14t"                                   // window in pixels
                               "\x1b[16t"                                   // cell in pixels
                               "\x1b[?1016$p"                               // mouse in pixels
                               "\x1b[>0q"                                   // name, version
                               "\x1b[c";                                    // device attributes

namespace {

// The numbers of a CSI sequence's parameters, "62;4;22" as {62, 4, 22}; empty ones as 0.
std::vector<int> numbers(const std::string &params) {
    std::vector<int> out{0};
    for (char ch : params) {
        if (ch == ';')
            out.push_back(0);
        else if (ch >= '0' && ch <= '9' && out.back() < 100000)
            out.back() = out.back() * 10 + (ch - '0');
    }
    return out;
}

// A size as said, or 0 (not said) where it is none or larger than `max`.
int size(int v, int max) { return v > 0 && v <= max ? v : 0; }

// The answers other than the device attributes, a bit each.
constexpr unsigned heardKitty = 1, heardRegisters = 2, heardSixelSize = 4, heardWindow = 8,
                   heardCell = 16, heardPixelMouse = 32, heardName = 64, allHeard = 127;

void takeCsi(TerminalAbilities &a, char prefix, const std::string &params, bool dollar, char final,
             unsigned &heard) {
    const std::vector<int> n = numbers(params);
    if (dollar) { // a mode's state: 1 set, 2 reset, 0 not known
        if (prefix == '?' && final == 'y' && n.size() == 2 && n[0] == 1016) {
            a.pixelMouse = n[1] == 1 || n[1] == 2;
            heard |= heardPixelMouse;
        }
    } else if (prefix == '?' &&
               final == 'c') { // device attributes: the terminal's class, its features
        a.answered = true;
        for (size_t i = 1; i < n.size(); ++i)
            if (n[i] == 4) a.sixel = true;
    } else if (prefix == '?' && final == 'S' && n.size() >= 3) {
        heard |= n[0] == 1 ? heardRegisters : n[0] == 2 ? heardSixelSize : 0;
        if (n[1] != 0) return; // 0: success
        if (n[0] == 1) a.colourRegisters = n[2];
        if (n[0] == 2 && n.size() >= 4 && size(n[2], maxTerminalPixels) &&
            size(n[3], maxTerminalPixels)) {
            a.sixelWidth = n[2];
            a.sixelHeight = n[3];
        }
    } else if (prefix == 0 && final == 't' && n.size() == 3) {
        heard |= n[0] == 4 ? heardWindow : n[0] == 6 ? heardCell : 0;
        if (n[0] == 4) {
            a.windowHeight = size(n[1], maxTerminalPixels);
            a.windowWidth = size(n[2], maxTerminalPixels);
        } else if (n[0] == 6) {
            a.cellHeight = size(n[1], maxCellPixels);
            a.cellWidth = size(n[2], maxCellPixels);
        }
    }
}

// A string's body: XTVERSION's ">|name" (DCS), or the kitty answer "Gi=31;OK" (APC).
void takeString(TerminalAbilities &a, char kind, const std::string &body, unsigned &heard) {
    if (kind == 'P' && body.starts_with(">|")) {
        a.name = body.substr(2, 64);
        heard |= heardName;
    } else if (kind == '_' && body.starts_with("Gi=31")) {
        a.kitty = body.ends_with(";OK");
        heard |= heardKitty;
    }
}

} // namespace

TerminalAbilities parseTerminalAnswers(const std::string &bytes) {
    TerminalAbilities a;
    unsigned heard = 0; // which of the other questions were answered, a bit each
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != '\x1b' || i + 1 >= n) continue;
        const char kind = bytes[i + 1];
        if (kind == '[') { // CSI [prefix] parameters [intermediate] final
            size_t j = i + 2;
            char prefix = 0;
            if (j < n && (bytes[j] == '?' || bytes[j] == '>')) prefix = bytes[j++];
            const size_t start = j;
            while (j < n && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
            const size_t paramsEnd = j;
            const bool dollar = j < n && bytes[j] == '$';
            if (dollar) ++j;
            if (j >= n) break; // cut short: the rest is still coming
            const char final = bytes[j];
            if (final < 0x40 || final > 0x7e) { // no answer: what follows is looked at afresh
                i = j - 1;
                continue;
            }
            takeCsi(a, prefix, bytes.substr(start, paramsEnd - start), dollar, final, heard);
            i = j;
        } else if (kind == 'P' || kind == '_' || kind == ']' || kind == '^' || kind == 'X') {
            // A string, to ST (Esc \) or BEL; an Esc of anything else ends it unfinished (a key
            // typed, Alt+_ say) and starts what comes next.
            size_t j = i + 2;
            while (j < n && bytes[j] != '\a' && bytes[j] != '\x1b') ++j;
            if (j >= n || (bytes[j] == '\x1b' && j + 1 >= n)) break; // the rest is still coming
            if (bytes[j] == '\x1b' && bytes[j + 1] != '\\') {
                i = j - 1;
                continue;
            }
            takeString(a, kind, bytes.substr(i + 2, j - i - 2), heard);
            i = bytes[j] == '\a' ? j : j + 1;
        }
    }
    if (heard == allHeard) a.answered = true; // every question answered, the attributes aside
    return a;
}

TerminalAbilities askTerminal(int timeoutMs, bool askKitty) {
    std::string answers;
    if (!standardInputIsTerminal()) return {};
    askingTerminal(true); // Ctrl-C and the like are bytes meanwhile: an answer may hold them
    const char *queries = terminalQueries;
    if (!askKitty) queries = std::strstr(queries, "\x1b\\") + 2; // the kitty query is the first
    if (!writeTerminal(queries)) {
        askingTerminal(false);
        checkCaughtSignal();
        return {};
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TerminalAbilities a;
    while (!a.answered) {
        const auto now = Clock::now();
        if (now >= end) break;
        const int ms =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
        const int b = standardInputByte(ms);
        if (b < 0) break; // the time is up, or the input ended
        answers += char(b);
        if ((b >= 0x40 && b <= 0x7e) || b == '\a') a = parseTerminalAnswers(answers);
    }
    askingTerminal(false);
    return parseTerminalAnswers(answers);
}
