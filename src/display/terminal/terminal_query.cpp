// Asking the terminal what it shows. Every answer is an escape sequence; they are told apart by
// their introducer and final byte, and anything else between them is skipped, so a key typed
// during the wait or a garbled answer cannot make the parser fail or run past its input.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <vector>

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

void takeCsi(TerminalAbilities &a, char prefix, const std::string &params, bool dollar,
             char final) {
    const std::vector<int> n = numbers(params);
    if (dollar) { // a mode's state: 1 set, 2 reset, 0 not known
        if (prefix == '?' && final == 'y' && n.size() == 2 && n[0] == 1016)
            a.pixelMouse = n[1] == 1 || n[1] == 2;
    } else if (prefix == '?' &&
               final == 'c') { // device attributes: the terminal's class, its features
        a.answered = true;
        for (size_t i = 1; i < n.size(); ++i)
            if (n[i] == 4) a.sixel = true;
    } else if (prefix == '?' && final == 'S' && n.size() >= 3 && n[1] == 0) { // 0: success
        if (n[0] == 1) a.colourRegisters = n[2];
        if (n[0] == 2 && n.size() >= 4 && size(n[2], maxTerminalPixels) &&
            size(n[3], maxTerminalPixels)) {
            a.sixelWidth = n[2];
            a.sixelHeight = n[3];
        }
    } else if (prefix == 0 && final == 't' && n.size() == 3) {
        if (n[0] == 4) {
            a.windowHeight = size(n[1], maxTerminalPixels);
            a.windowWidth = size(n[2], maxTerminalPixels);
        } else if (n[0] == 6) {
            a.cellHeight = size(n[1], maxCellPixels);
            a.cellWidth = size(n[2], maxCellPixels);
        }
    }
}

} // namespace

TerminalAbilities parseTerminalAnswers(const std::string &bytes) {
    TerminalAbilities a;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) continue;
        if (bytes[i + 1] == '[') { // CSI [prefix] params final
            size_t j = i + 2;
            char prefix = 0;
            if (j < bytes.size() && (bytes[j] == '?' || bytes[j] == '>')) prefix = bytes[j++];
            const size_t start = j;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'))
                ++j;
            const size_t paramsEnd = j;
            const bool dollar = j < bytes.size() && bytes[j] == '$';
            if (dollar) ++j;
            if (j >= bytes.size()) break; // cut short: the rest is still coming
            const char final = bytes[j];
            if (final >= 0x40 && final <= 0x7e)
                takeCsi(a, prefix, bytes.substr(start, paramsEnd - start), dollar, final);
            i = j;
        } else if (bytes[i + 1] == 'P' && bytes.compare(i + 2, 2, ">|") == 0) { // XTVERSION
            const size_t end = bytes.find("\x1b\\", i + 4);
            if (end == std::string::npos) break;
            a.name = bytes.substr(i + 4, std::min<size_t>(end - i - 4, 64));
            i = end + 1;
        } else if (bytes[i + 1] == '_') { // APC ... ST: the kitty answer "Gi=31;OK"
            const size_t end = bytes.find("\x1b\\", i + 2);
            if (end == std::string::npos) break;
            const std::string body = bytes.substr(i + 2, end - i - 2);
            if (body.starts_with("Gi=31") && body.ends_with(";OK")) a.kitty = true;
            i = end + 1;
        }
    }
    return a;
}

TerminalAbilities askTerminal(int timeoutMs) {
    std::string answers;
    if (!standardInputIsTerminal()) return {};
    const char *q = terminalQueries;
    size_t left = sizeof terminalQueries - 1;
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, q, left);
        if (n <= 0) return {};
        q += n;
        left -= size_t(n);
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
        if (b == 'c') a = parseTerminalAnswers(answers);
    }
    return parseTerminalAnswers(answers);
}
