// Extended: the arithmetic every plane value is evaluated in. Each operation is rounded to a 64-bit
// significand, to nearest with ties to even; a value is rounded to float (to nearest, ties to even,
// subnormals included) when it is stored, and truncated toward zero when it becomes an integer.
// That is the x87's extended format, on which every picture's bits depend.
//
// Where long double is that format (x86-64), Extended is long double and the hardware does the
// work. Elsewhere (arm64, whose long double is IEEE quad: a wider evaluation would change last
// bits), and on any machine built with MANDEX_PORTABLE_EXTENDED, it is PortableExtended: the same
// operations in integers, with no floating-point instruction and no change of rounding mode.
//
// Why PortableExtended is exact. A value is sign * sig * 2^exp with a 64-bit sig whose top bit is
// set (or sig = 0 for a zero, which keeps its sign). Loading a float, a double or an int is exact.
// Each operation first forms a 128-bit integer that is the exact result, or the exact result
// truncated with a sticky bit that says whether anything nonzero was cut off, and rounds that once:
//   *  the product of two 64-bit sigs is exact in 128 bits;
//   +- the larger operand's sig is placed 62 bits up, the smaller one shifted to its scale; what
//      falls off goes into the sticky bit (and a borrow of one, for a difference). When anything
//      falls off, the two are at least 2 binades apart, so the result keeps at least 124 bits and
//      the bits below its 64th are the guard bits, their sticky tail included;
//   /  (a.sig * 2^64) / b.sig in 128-bit integers gives 64 or 65 quotient bits and a remainder; one
//      more step of long division adds a guard bit, and a nonzero remainder is the sticky bit.
// Rounding then keeps 64 bits: up when the cut-off part is more than half an ulp, or exactly half
// with an odd last bit (ties to even). Signed zeros follow IEEE 754 as the x87 does: x - x is +0,
// -0 + -0 is -0, a product or quotient of a zero takes the xor of the signs.
// The exponent is an int. The x87 keeps 15 bits of it (2^-16382 to 2^16384): the program's
// expressions, a few operations on floats and 16-bit integers (at most about 2^±600), never leave
// that range, so neither format overflows or underflows and they agree. Values are finite (the
// program makes no infinity or NaN); storing a value beyond the float range gives infinity, as on
// the x87.
#pragma once

#include <cfloat>
#include <cstdint>

#include "bits.h"

// sig * 2^exp (sig's top bit set, or 0 for a zero of that sign) rounded to the nearest float, ties
// to even, subnormals included; beyond the range: infinity. In 64-bit words alone, as the fused
// step needs it (portable_step.h: WebAssembly has no 128-bit integers). Inlined into that step on
// WebAssembly, where a call costs it dearly.
#if defined(__wasm__)
#define MANDEX_FLOAT_INLINE __attribute__((always_inline)) constexpr
#else
#define MANDEX_FLOAT_INLINE constexpr
#endif
MANDEX_FLOAT_INLINE float nearestFloat(bool neg, uint64_t sig, int exp) {
    const uint32_t sign = neg ? 0x80000000u : 0;
    if (sig == 0) return bitCast<float>(sign);
    const int top = exp + 63;
    // The bits below the float's last place: 40 for a normal float, more below 2^-126.
    const int cut = top >= -126 ? 40 : -149 - exp;
    if (cut > 64) return bitCast<float>(sign); // below half the smallest subnormal
    const uint64_t half = uint64_t(1) << (cut - 1);
    const uint64_t rest = cut == 64 ? sig : sig & ((half << 1) - 1);
    uint32_t m = cut == 64 ? 0 : uint32_t(sig >> cut);
    if (rest > half || (rest == half && (m & 1))) ++m;
    if (top < -126) return bitCast<float>(sign | m); // 2^23 here is the smallest normal
    int field = top + 127;
    if (m == (1u << 24)) { // rounded up to the next binade
        m >>= 1;
        ++field;
    }
    if (field >= 255) return bitCast<float>(sign | 0x7F800000u);
    return bitCast<float>(sign | uint32_t(field) << 23 | (m & 0x7FFFFFu));
}
#undef MANDEX_FLOAT_INLINE

class PortableExtended {
public:
    constexpr PortableExtended() = default; // +0
    constexpr PortableExtended(float f) { *this = fromBits(bitCast<uint32_t>(f), 8, 23); }
    constexpr PortableExtended(double d) { *this = fromBits(bitCast<uint64_t>(d), 11, 52); }
    constexpr PortableExtended(int i)
        : neg_(i < 0), exp_(0), sig_(i < 0 ? 0 - uint64_t(int64_t(i)) : uint64_t(i)) {
        normalize();
    }

    // Rounded to the nearest float, ties to even, subnormals included; beyond the range: infinity.
    constexpr explicit operator float() const;
    // Truncated toward zero; the value must fit in an int.
    constexpr explicit operator int() const;

    constexpr PortableExtended operator-() const {
        PortableExtended r = *this;
        r.neg_ = !r.neg_;
        return r;
    }
    friend constexpr PortableExtended operator*(PortableExtended a, PortableExtended b);
    friend constexpr PortableExtended operator/(PortableExtended a, PortableExtended b);
    friend constexpr PortableExtended operator+(PortableExtended a, PortableExtended b) {
        return add(a, b);
    }
    friend constexpr PortableExtended operator-(PortableExtended a, PortableExtended b) {
        return add(a, -b);
    }
    friend constexpr bool operator==(PortableExtended a, PortableExtended b) {
        return compare(a, b) == 0;
    }
    friend constexpr bool operator<(PortableExtended a, PortableExtended b) {
        return compare(a, b) < 0;
    }
    friend constexpr bool operator>(PortableExtended a, PortableExtended b) { return b < a; }
    friend constexpr bool operator<=(PortableExtended a, PortableExtended b) { return !(b < a); }
    friend constexpr bool operator>=(PortableExtended a, PortableExtended b) { return !(a < b); }

    // The parts, as the x87 stores them (the tests compare them bit for bit): sign, significand
    // (integer bit on top; 0 for zero) and the unbiased exponent of its top bit.
    constexpr bool negative() const { return neg_; }
    constexpr uint64_t significand() const { return sig_; }
    constexpr int exponent() const { return exp_ + 63; }

private:
    using u128 = unsigned __int128;
    bool neg_ = false;
    int exp_ = 0;      // value = sig * 2^exp
    uint64_t sig_ = 0; // top bit set, or 0 for a zero

    constexpr void normalize() {
        if (sig_ == 0) return;
        const int shift = countlZero(sig_);
        sig_ <<= shift;
        exp_ -= shift;
    }

    // An IEEE binary value of the given field widths (finite), exactly.
    static constexpr PortableExtended fromBits(uint64_t bits, int expBits, int fracBits) {
        PortableExtended r;
        const int bias = (1 << (expBits - 1)) - 1;
        const uint64_t frac = bits & ((uint64_t(1) << fracBits) - 1);
        const int field = int((bits >> fracBits) & ((uint64_t(1) << expBits) - 1));
        r.neg_ = (bits >> (fracBits + expBits)) & 1;
        r.sig_ = field == 0 ? frac : frac | (uint64_t(1) << fracBits);
        r.exp_ = (field == 0 ? 1 : field) - bias - fracBits;
        r.normalize();
        return r;
    }

    // mag * 2^exp, plus something in (0, 2^exp) when sticky, rounded to 64 bits. mag is nonzero
    // and, when sticky, longer than 65 bits (so its guard bit is in mag).
    static constexpr PortableExtended round(bool neg, u128 mag, int exp, bool sticky) {
        PortableExtended r;
        r.neg_ = neg;
        const int top = 128 - (uint64_t(mag >> 64) ? countlZero(uint64_t(mag >> 64))
                                                   : 64 + countlZero(uint64_t(mag)));
        if (top <= 64) {
            r.sig_ = uint64_t(mag) << (64 - top);
            r.exp_ = exp - (64 - top);
            return r;
        }
        const int cut = top - 64;
        const u128 half = u128(1) << (cut - 1);
        const u128 rest = mag & ((half << 1) - 1);
        uint64_t sig = uint64_t(mag >> cut);
        if (rest > half || (rest == half && (sticky || (sig & 1)))) ++sig;
        r.exp_ = exp + cut;
        if (sig == 0) { // carried out of the top: 2^64
            sig = uint64_t(1) << 63;
            ++r.exp_;
        }
        r.sig_ = sig;
        return r;
    }

    // Magnitudes: -1, 0, 1.
    static constexpr int compareMagnitude(PortableExtended a, PortableExtended b) {
        if (a.sig_ == 0 || b.sig_ == 0) return (a.sig_ != 0) - (b.sig_ != 0);
        if (a.exp_ != b.exp_) return a.exp_ < b.exp_ ? -1 : 1;
        return a.sig_ < b.sig_ ? -1 : a.sig_ > b.sig_;
    }

    static constexpr int compare(PortableExtended a, PortableExtended b) {
        if (a.sig_ == 0 && b.sig_ == 0) return 0;
        if (a.sig_ != 0 && b.sig_ != 0 && a.neg_ != b.neg_) return a.neg_ ? -1 : 1;
        if (a.sig_ == 0) return b.neg_ ? 1 : -1;
        if (b.sig_ == 0) return a.neg_ ? -1 : 1;
        const int m = compareMagnitude(a, b);
        return a.neg_ ? -m : m;
    }

    static constexpr PortableExtended add(PortableExtended a, PortableExtended b) {
        if (b.sig_ == 0) {
            if (a.sig_ == 0) a.neg_ = a.neg_ && b.neg_; // -0 only for -0 + -0
            return a;
        }
        if (a.sig_ == 0) return b;
        const int order = compareMagnitude(a, b);
        if (a.neg_ != b.neg_ && order == 0) return PortableExtended(); // x - x is +0
        const PortableExtended &big = order > 0 ? a : b, &small = order > 0 ? b : a;
        const int gap = big.exp_ - small.exp_; // 0 or more: both are normalized
        const u128 x = u128(big.sig_) << 62, y = u128(small.sig_) << 62;
        u128 shifted = 0;
        bool sticky = true;
        if (gap < 126) {
            shifted = y >> gap;
            sticky = (y & ((u128(1) << gap) - 1)) != 0;
        }
        const u128 mag = big.neg_ == small.neg_ ? x + shifted : x - shifted - (sticky ? 1 : 0);
        return round(big.neg_, mag, big.exp_ - 62, sticky);
    }
};

constexpr PortableExtended operator*(PortableExtended a, PortableExtended b) {
    if (a.sig_ == 0 || b.sig_ == 0) {
        PortableExtended zero;
        zero.neg_ = a.neg_ != b.neg_;
        return zero;
    }
    return PortableExtended::round(a.neg_ != b.neg_, PortableExtended::u128(a.sig_) * b.sig_,
                                   a.exp_ + b.exp_, false);
}

// b must not be zero.
constexpr PortableExtended operator/(PortableExtended a, PortableExtended b) {
    using u128 = PortableExtended::u128;
    if (a.sig_ == 0) {
        a.neg_ = a.neg_ != b.neg_;
        return a;
    }
    const u128 n = u128(a.sig_) << 64;
    u128 q = n / b.sig_, rest = n % b.sig_;
    rest <<= 1; // one more quotient bit: the guard bit when the quotient has only 64
    const bool bit = rest >= b.sig_;
    if (bit) rest -= b.sig_;
    q = (q << 1) | u128(bit);
    return PortableExtended::round(a.neg_ != b.neg_, q, a.exp_ - b.exp_ - 65, rest != 0);
}

constexpr PortableExtended::operator float() const { return nearestFloat(neg_, sig_, exp_); }

constexpr PortableExtended::operator int() const {
    const int top = exp_ + 63;
    if (sig_ == 0 || top < 0) return 0;
    const int64_t m = int64_t(sig_ >> (63 - top));
    return int(neg_ ? -m : m);
}

#if defined(MANDEX_PORTABLE_EXTENDED) || LDBL_MANT_DIG != 64
using Extended = PortableExtended;
#else
using Extended = long double; // the x87 extended format
#endif
