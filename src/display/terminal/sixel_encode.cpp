// The sixel encoder. A band is six rows; for each colour in it, one line of sixel characters
// (63 + the six bits of the rows in that colour) from column x0 to the colour's last column,
// runs of four or more written as a count ("!12~"), lines of one band joined by "$" (back to
// x0) and bands by "-". One pass over the band's pixels sorts its columns by colour first, so a
// band costs its pixels and its output, whatever the number of colours.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sixel_encode.h"

namespace {

constexpr int registers = 1024; // the most a terminal holds (xterm's largest)
constexpr int bandRows = 6;

// A colour's columns in the band being encoded: where, and its bits there.
struct Mark {
    uint16_t x;
    uint8_t bits;
};

void appendNumber(std::string &out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (len) out += digits[--len];
}

// `count` sixel characters `ch`.
void appendRun(std::string &out, char ch, int count) {
    if (count > 3) {
        out += '!';
        appendNumber(out, count);
        out += ch;
    } else {
        out.append(size_t(count), ch);
    }
}

} // namespace

void appendSixel(std::string &out, const IndexPicture &picture, int x0, int y0, int x1, int y1,
                 const uint8_t *rgb) {
    const int w = picture.width, h = picture.height;
    x0 = std::clamp(x0, 0, w - 1);
    x1 = std::clamp(x1, x0, w - 1);
    const int band0 = std::clamp(y0, 0, h - 1) / bandRows;
    const int band1 = std::clamp(y1, 0, h - 1) / bandRows;
    const int rowEnd = std::min(h, (band1 + 1) * bandRows);

    // Which colours the image uses, each defined once at its start.
    static thread_local std::vector<uint8_t> used;
    used.assign(registers, 0);
    for (int y = band0 * bandRows; y < rowEnd; ++y) {
        const uint16_t *row = picture.row(y);
        for (int x = x0; x <= x1; ++x) used[row[x] & (registers - 1)] = 1;
    }
    // P1 7: square pixels; P2 1: bits left clear keep what is under them.
    out += "\x1bP7;1;0q\"1;1;";
    appendNumber(out, x1 + 1);
    out += ';';
    appendNumber(out, rowEnd);
    for (int k = 0; k < registers; ++k) {
        if (!used[k]) continue;
        out += '#';
        appendNumber(out, k);
        out += ";2;";
        for (int c = 0; c < 3; ++c) {
            if (c) out += ';';
            appendNumber(out, sixelPercent(rgb[3 * k + c]));
        }
    }
    out.append(size_t(band0), '-');

    static thread_local std::vector<std::vector<Mark>> marks(registers);
    static thread_local std::vector<uint16_t> present; // the band's colours, in first-seen order
    for (int band = band0; band <= band1; ++band) {
        const int top = band * bandRows, rows = std::min(bandRows, h - top);
        present.clear();
        for (int x = x0; x <= x1; ++x) {
            // The column's six pixels, each colour once with the bits of its rows.
            uint16_t colour[bandRows];
            uint8_t bits[bandRows];
            int n = 0;
            for (int r = 0; r < rows; ++r) {
                const uint16_t k = picture.row(top + r)[x] & (registers - 1);
                int i = 0;
                while (i < n && colour[i] != k) ++i;
                if (i == n) {
                    colour[n] = k;
                    bits[n++] = 0;
                }
                bits[i] |= uint8_t(1 << r);
            }
            for (int i = 0; i < n; ++i) {
                std::vector<Mark> &m = marks[colour[i]];
                if (m.empty()) present.push_back(colour[i]);
                m.push_back({uint16_t(x), bits[i]});
            }
        }
        std::sort(present.begin(), present.end());
        for (size_t p = 0; p < present.size(); ++p) {
            if (p) out += '$';
            out += '#';
            appendNumber(out, present[p]);
            std::vector<Mark> &m = marks[present[p]];
            int at = 0; // the next column this line writes: a line starts at the left edge
            for (size_t i = 0; i < m.size();) {
                if (m[i].x > at) appendRun(out, '?', m[i].x - at);
                size_t j = i + 1;
                while (j < m.size() && m[j].bits == m[i].bits && m[j].x == m[j - 1].x + 1) ++j;
                appendRun(out, char(63 + m[i].bits), int(j - i));
                at = m[j - 1].x + 1;
                i = j;
            }
            m.clear();
        }
        if (band < band1) out += '-';
    }
    out += "\x1b\\";
}
