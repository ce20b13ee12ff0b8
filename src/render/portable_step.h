// The step's three expressions (exact_step.h) in integers, each fused into one routine: what
// PortableExtended evaluates them with, on arm64, in the page and in the portable build (the
// kernel's fallback and the plain loop), at a fraction of the cost of its single operations.
//
// Why it gives PortableExtended's bits, and so the x87's. Every operand is a float, and so is
// every factor of a product: xt*xt, yt*yt, (2*xt)*yt, x*x and y*y are products of two 24-bit
// significands, exact in 48 bits, which the x87 does not round either. Each one is placed, exact,
// as a 64-bit significand whose top bit is set (the product's top bit is its 47th or 48th: one
// shift or the other, no count of leading zeros). What the x87 rounds are the sums: x is
// (xx - yy) + p, two roundings to 64 bits, y and r one each. A sum is formed in a two-word window
// (128 bits) exactly as PortableExtended's add forms it (extended.h): the larger term one bit
// below the top, the smaller shifted to its scale, what falls off the bottom kept as a sticky bit
// (and a borrow of one, for a difference); one count of leading zeros brings the result to the
// top, and it is rounded to 64 bits, to nearest with ties to even, then to float when stored
// (the x87's two roundings, not one). Zeros and signs follow IEEE 754 as the x87 does. No 128-bit
// integer type is used: WebAssembly has none, and emulates its shifts with library calls.
#pragma once

#include <cstdint>

#include "bits.h"
#include "extended.h"

namespace portable_step {

// On WebAssembly a Term passed to a call goes through memory, which made a fallback step 1.6
// times as slow there: every routine is inlined into the step. Elsewhere a Term travels in two
// registers, and the compiler's own choice was the faster one (x86-64, GCC 12).
#if defined(__wasm__)
#define MANDEX_STEP_INLINE __attribute__((always_inline)) constexpr
#else
#define MANDEX_STEP_INLINE constexpr
#endif

// sig * 2^exp: sig has its top bit set, or is 0 for a zero, which keeps its sign.
struct Term {
    uint64_t sig;
    int exp;
    bool neg;
};

// A float's significand (top bit at bit 23, or 0) and exponent: f = sig * 2^exp.
struct Factor {
    uint32_t sig;
    int exp;
    bool neg;
};

MANDEX_STEP_INLINE Factor factorOf(float f) {
    const uint32_t b = bitCast<uint32_t>(f), field = (b >> 23) & 0xFF, frac = b & 0x7FFFFF;
    Factor r{frac | 0x800000u, int(field) - 150, (b >> 31) != 0};
    if (field == 0) { // a subnormal or a zero
        const int shift = frac ? countlZero(frac) - 40 : 0;
        r.sig = frac << shift;
        r.exp = -149 - shift;
    }
    return r;
}

// The float itself, exactly.
MANDEX_STEP_INLINE Term termOf(Factor f) { return {uint64_t(f.sig) << 40, f.exp - 40, f.neg}; }

// a * b, exact: 48 bits at most, the top one at bit 46 or 47.
MANDEX_STEP_INLINE Term product(Factor a, Factor b) {
    const uint64_t m = uint64_t(a.sig) * b.sig;
    const int shift = 17 - int(m >> 47);
    return {m << shift, a.exp + b.exp - shift, a.neg != b.neg};
}

// a + b, rounded to 64 bits to nearest with ties to even. Written to compile without branches
// on the common path: which term is larger, whether the signs differ and how the result rounds
// each vary from step to step.
MANDEX_STEP_INLINE Term add(Term a, Term b) {
    if (b.sig == 0) {
        if (a.sig == 0) a.neg = a.neg && b.neg; // -0 only for -0 + -0
        return a;
    }
    if (a.sig == 0) return b;
    const bool swap = (a.exp < b.exp) | ((a.exp == b.exp) & (a.sig < b.sig));
    const Term big = swap ? b : a, small = swap ? a : b;
    // The window holds big at its bit 126 (room for a carry) and small shifted by g to its scale.
    const int g = big.exp - small.exp + 1;
    uint64_t hi = big.sig >> 1, lo = big.sig << 63, shi = 0, slo = 0;
    bool sticky = false;
    if (g < 64) [[likely]] {
        shi = small.sig >> g;
        slo = small.sig << (64 - g);
    } else if (g == 64) {
        slo = small.sig;
    } else if (g < 128) {
        slo = small.sig >> (g - 64);
        sticky = (small.sig << (128 - g)) != 0;
    } else {
        sticky = true;
    }
    // A difference adds the two's complement less the sticky bit: big - small - sticky, which is
    // not negative as big is the larger.
    const bool minus = big.neg != small.neg;
    const uint64_t flip = 0 - uint64_t(minus);
    shi ^= flip;
    slo ^= flip;
    const uint64_t in = uint64_t(minus & !sticky);
    const uint64_t l1 = lo + slo, l2 = l1 + in;
    hi += shi + uint64_t(l1 < lo) + uint64_t(l2 < l1);
    lo = l2;
    if ((hi | lo) == 0) [[unlikely]]
        return {0, 0, false}; // x - x is +0
    // The window is (hi:lo) * 2^(big.exp - 63); its top bit brought to bit 127.
    int n = countlZero(hi);
    if (n == 64) [[unlikely]] { // all but the low word cancelled: exact
        n = 64 + countlZero(lo);
        return {lo << (n - 64), big.exp + 1 - n, big.neg};
    }
    hi = (hi << n) | (lo >> 1 >> (63 - n));
    lo <<= n;
    // A sticky bit only comes with a window whose top is at bit 125 or more (n <= 2): the bits
    // cut off lie below the n zeros shifted in, and only break a tie in lo.
    const uint64_t half = uint64_t(1) << 63;
    const bool up = (lo > half) | ((lo == half) & (sticky | bool(hi & 1)));
    Term r{hi + uint64_t(up), big.exp + 1 - n, big.neg};
    if (r.sig == 0) [[unlikely]] { // carried out of the top: 2^64
        r.sig = half;
        ++r.exp;
    }
    return r;
}

MANDEX_STEP_INLINE Term negated(Term t) { return {t.sig, t.exp, !t.neg}; }

MANDEX_STEP_INLINE float floatOf(Term t) { return nearestFloat(t.neg, t.sig, t.exp); }

// xt*xt - yt*yt + p
MANDEX_STEP_INLINE float stepX(float xt, float yt, float p) {
    const Factor x = factorOf(xt), y = factorOf(yt);
    return floatOf(add(add(product(x, x), negated(product(y, y))), termOf(factorOf(p))));
}

// (2*xt)*yt + q
MANDEX_STEP_INLINE float stepY(float xt, float yt, float q) {
    Factor x = factorOf(xt);
    ++x.exp;
    return floatOf(add(product(x, factorOf(yt)), termOf(factorOf(q))));
}

// x*x + y*y
MANDEX_STEP_INLINE float stepR(float x, float y) {
    const Factor a = factorOf(x), b = factorOf(y);
    return floatOf(add(product(a, a), product(b, b)));
}

#undef MANDEX_STEP_INLINE

} // namespace portable_step
