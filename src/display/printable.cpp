// Text as a message shows it (printable.h).
#include <cstdio>

#include "printable.h"

// The length of the well-formed UTF-8 character of a printable code point at s[at] (not C1), or
// 0 where the bytes there are not one.
static size_t printableCharacter(const std::string &s, size_t at) {
    const auto byte = [&](size_t i) {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
    };
    const unsigned c = byte(at);
    if (c >= 0x20 && c < 0x7f) return 1;
    const size_t n = c >= 0xc2 && c <= 0xdf   ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
    if (n == 0) return 0;
    unsigned cp = c & (0x7f >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        cp = cp << 6 | (byte(at + i) & 0x3f);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0) return 0;
    return n;
}

std::string printable(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t n = text[at] == '\\' ? 0 : printableCharacter(text, at);
        if (n > 0) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[at++]));
        out += escaped;
    }
    return out;
}
