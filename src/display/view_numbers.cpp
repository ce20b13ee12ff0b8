// The view's numbers in words, as the page writes them: JavaScript's rounding (half away from
// zero, on the value's exact decimal expansion) and its shortest form of a number.
#include "view_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

PlaneEdges (*kitViewEdges)() = nullptr;
PlaneEdges (*kitSelectionEdges)(int, int, int, int) = nullptr;

namespace {

// A positive value's decimal digits and the power of ten of the first: digits[0].digits[1...] ×
// 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// x > 0 rounded half away from zero: to `keep` significant digits, or where `fraction` is at
// least 0, to that many digits after the point. A double's exact expansion has at most 767
// significant digits, so that printf writes every one and rounds nothing.
Decimal rounded(double x, int keep, int fraction = -1) {
    char text[800];
    std::snprintf(text, sizeof text, "%.780e", x);
    std::string exact = std::string(1, text[0]) + std::string(text + 2, 780);
    Decimal d;
    d.exponent = std::atoi(std::strchr(text, 'e') + 1);
    if (fraction >= 0) keep = d.exponent + 1 + fraction;
    if (keep <= 0) { // below the last digit kept: 0, or one unit of it
        if (keep == 0 && exact[0] >= '5') return {"1", d.exponent + 1};
        return {"0", 0};
    }
    d.digits = exact.substr(0, size_t(keep));
    if (exact[size_t(keep)] >= '5') { // carry from the last digit kept
        int i = keep - 1;
        for (; i >= 0 && d.digits[size_t(i)] == '9'; --i) d.digits[size_t(i)] = '0';
        if (i >= 0)
            ++d.digits[size_t(i)];
        else {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exponent;
        }
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits == "0") d.exponent = 0;
    return d;
}

// JavaScript's Number.prototype.toString of the value d holds.
std::string jsForm(const Decimal &d) {
    const int k = int(d.digits.size()), n = d.exponent + 1;
    if (d.digits == "0") return "0";
    if (k <= n && n <= 21) return d.digits + std::string(size_t(n - k), '0');
    if (0 < n && n <= 21) return d.digits.substr(0, size_t(n)) + "." + d.digits.substr(size_t(n));
    if (-6 < n && n <= 0) return std::string("0.").append(size_t(-n), '0').append(d.digits);
    const int e = n - 1;
    std::string s = d.digits.substr(0, 1);
    if (k > 1) s.append(".").append(d.digits, 1);
    return s + "e" + (e > 0 ? "+" : "-") + std::to_string(std::abs(e));
}

// The magnification as toLocaleString('en') writes it: the integer part in groups of three.
std::string grouped(const Decimal &d) {
    std::string s = jsForm(d);
    if (s.find('e') != std::string::npos) // beyond 1e21: every digit, as Intl writes it
        s = d.digits + std::string(size_t(d.exponent + 1) - d.digits.size(), '0');
    const size_t point = std::min(s.find('.'), s.size());
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && i < point && (point - i) % 3 == 0) out += ',';
        out += s[i];
    }
    return out;
}

// One edge: JavaScript's minus sign replaced by the typographic one, as the page does (its first
// '-' only).
std::string shown(double value, double magnification) {
    const double digits = std::min(9.0, 4 + std::max(0.0, std::ceil(std::log10(magnification))));
    std::string s = jsPrecision(value, int(digits));
    const size_t minus = s.find('-');
    if (minus != std::string::npos) s.replace(minus, 1, "\u2212");
    return s;
}

} // namespace

std::string jsPrecision(double x, int digits) {
    if (x == 0) return "0";
    const std::string s = jsForm(rounded(std::fabs(x), digits));
    return x < 0 ? "-" + s : s;
}

std::string viewNumbers(const char *what, const PlaneEdges &e) {
    const double startWidth = 1 + 2.3333333; // the start view's width in p, as the page has it
    const double magnification = startWidth / std::fabs(double(e.pmax) - double(e.pmin));
    std::string m = "\u221e"; // a selection of one column: JavaScript's Infinity
    if (std::isfinite(magnification))
        m = grouped(magnification < 10 ? rounded(magnification, 0, 2) : rounded(magnification, 3));
    return std::string(what) + " \u00d7" + m + " \u00b7 p " + shown(e.pmin, magnification) +
           " to " + shown(e.pmax, magnification) + " \u00b7 q " + shown(e.qmin, magnification) +
           " to " + shown(e.qmax, magnification);
}
