// The terminal's key decoder: a lone Esc, Alt+key (Esc, then the key) and the escape sequences of
// the usual terminals (xterm, the Linux console, VT220 keypads) turned into the DOS keyboard's
// codes, an extended key as 0 and its PC scan code.
#include <cstdlib>
#include <deque>
#include <string>

#include "../../key_codes.h"
#include "terminal_decoder.h"

static constexpr int sequenceGapMs = 30; // bytes of one escape sequence arrive together

int scanCodeOfSequence(const std::string &seq) {
    if (seq.size() < 2 || (seq[0] != '[' && seq[0] != 'O')) return 0;
    char final = seq.back();
    std::string params = seq.substr(1, seq.size() - 2);
    if (params.size() == 1 && params[0] == '[') { // Linux console F1..F5: ESC [ [ A..E
        return final >= 'A' && final <= 'E' ? scanF1 + (final - 'A') : 0;
    }
    // A private marker or an intermediate ("?1;0;256S", "?1016;2$y"): a terminal's answer.
    if (params.find_first_not_of("0123456789;") != std::string::npos) return 0;
    // Modifiers ("1;5" for Ctrl) are dropped: DOS gave shifted arrows the same codes here.
    std::string first = params.substr(0, params.find(';'));
    switch (final) {
    case 'A': return scanUp;
    case 'B': return scanDown;
    case 'C': return scanRight;
    case 'D': return scanLeft;
    case 'H': return scanHome;
    case 'F': return scanEnd;
    case 'Z': return scanShiftTab;
    case 'P': return scanF1; // F1..F4
    case 'Q': return scanF2;
    case 'R': return scanF3;
    case 'S': return scanF4;
    case '~': break;
    default: return 0;
    }
    if (first.empty() || first.size() > 2) return 0;
    switch (std::atoi(first.c_str())) {
    case 1:
    case 7: return scanHome;
    case 4:
    case 8: return scanEnd;
    case 2: return scanInsert;
    case 3: return scanDelete;
    case 5: return scanPageUp;
    case 6: return scanPageDown;
    case 11: return scanF1; // F1..F5
    case 12: return scanF2;
    case 13: return scanF3;
    case 14: return scanF4;
    case 15: return scanF5;
    case 17: return scanF6; // F6..F10
    case 18: return scanF7;
    case 19: return scanF8;
    case 20: return scanF9;
    case 21: return scanF10;
    case 23: return scanF11;
    case 24: return scanF12;
    default: return 0;
    }
}

// Queues the key of a byte that is not Esc: Backspace (DEL) as 8, Ctrl+@ (0) as DOS's Ctrl+2,
// 0 and scan code 3 (a bare 0 would make the next key a scan code).
static void queueByte(int b, std::deque<int> &pending) {
    if (b == terminalBackspace) {
        pending.push_back(keyBackspace);
    } else {
        pending.push_back(b);
        if (b == keyExtended) pending.push_back(scanCtrl2);
    }
}

// The bytes being decoded: those read ahead first (an Esc that cut a sequence short, and the byte
// after it), then the source's.
struct Bytes {
    int (*source)(int timeoutMs);
    std::deque<int> carried;
    int next(int timeoutMs) {
        if (carried.empty()) return source(timeoutMs);
        const int b = carried.front();
        carried.pop_front();
        return b;
    }
};

// The string sequences a terminal answers with: DCS (Esc P), OSC (Esc ]), APC (Esc _), PM (Esc ^)
// and SOS (Esc X); typed alone, each of those keys is Alt+key.
static bool stringIntroducer(int b) {
    return b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X';
}

// The rest of a string sequence after its introducer and its first byte, to its end (ST, Esc \,
// or BEL), dropped: a terminal's answer that came late (its name, its kitty graphics'). It also
// ends at a pause, or at an Esc of anything else, which is read again, to be decoded.
static void skipString(Bytes &in, int b) {
    while (b >= 0 && b != '\a') {
        if (b == keyEsc) {
            const int c = in.next(sequenceGapMs);
            if (c == '\\' || c < 0) return;
            in.carried.push_back(keyEsc);
            in.carried.push_back(c);
            return;
        }
        b = in.next(sequenceGapMs);
    }
}

// After an Esc from a terminal: a lone Esc, Alt+key (Esc, then the key), or a sequence.
// Returns the key, -1 for a sequence of no key, -2 for one that `unknown` took. An Esc that cuts a
// sequence short is read again.
static int afterEscape(Bytes &in, std::deque<int> &pending,
                       bool (*unknown)(const std::string &sequence)) {
    int b = in.next(sequenceGapMs);
    if (b < 0) return keyEsc;
    if (stringIntroducer(b)) {
        const int c = in.next(sequenceGapMs);
        if (c < 0) { // Alt+key
            queueByte(b, pending);
            return keyEsc;
        }
        skipString(in, c);
        return -1;
    }
    if (b != '[' && b != 'O') {
        queueByte(b, pending);
        return keyEsc;
    }
    // CSI or SS3: parameter bytes (0x30-0x3f), intermediates (0x20-0x2f), then a final byte; an
    // answer's many parameters are read to their end, never left to be typed as keys.
    std::string seq(1, char(b));
    for (;;) {
        const int c = in.next(sequenceGapMs);
        if (c < 0) break;
        if (c == keyEsc) { // cut short: the Esc starts what comes next
            in.carried.push_back(keyEsc);
            return -1;
        }
        if (seq.size() < 64) seq += char(c);
        const bool isFinal = c >= 0x40 && c <= 0x7e && seq != "[[";
        if (isFinal || c < 0x20 || c > 0x7e) break;
    }
    int scan = scanCodeOfSequence(seq);
    if (scan == 0) return unknown && unknown(seq) ? -2 : -1; // a key we do not know: ignore it
    pending.push_back(scan);
    return keyExtended;
}

int decodeTerminalKey(int (*next)(int timeoutMs), std::deque<int> &pending,
                      bool (*unknown)(const std::string &sequence)) {
    Bytes in{next, {}};
    for (;;) {
        if (!pending.empty()) {
            int k = pending.front();
            pending.pop_front();
            return k;
        }
        int b = in.next(-1);
        if (b < 0) return keyEsc;
        if (b != keyEsc) {
            queueByte(b, pending);
            continue;
        }
        int k = afterEscape(in, pending, unknown);
        if (k >= 0) return k;
        if (k == -2) return -1;
    }
}
