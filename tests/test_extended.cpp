// The portable extended arithmetic: hand-checked roundings (ties, subnormals, signed zeros) on any
// machine, and on x86-64 bit for bit against the x87 on operands built to be hard.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "../src/render/bits.h"
#include "../src/render/exact_step.h"
#include "../src/explorer/fractal.h"
#include "../src/render/render.h"

namespace {

using P = PortableExtended;

uint32_t bits(float f) { return bitCast<uint32_t>(f); }

// 2^e exactly.
P pow2(int e) {
    P r = 1;
    for (; e > 0; --e) r = r * 2;
    for (; e < 0; ++e) r = r / 2;
    return r;
}

struct RoundCase {
    const char *what;
    P value;
    bool negative;
    uint64_t significand;
    int exponent;
};

TEST(PortableExtended, RoundsToSixtyFourBitsTiesToEven) {
    const P one = 1, ulp = pow2(-63), half = pow2(-64);
    const P odd = one + ulp; // 1 + 2^-63: its last bit is 1
    const RoundCase cases[] = {
        {"exact", one + ulp, false, 0x8000000000000001u, 0},
        {"tie down to even", one + half, false, 0x8000000000000000u, 0},
        {"tie up to even", odd + half, false, 0x8000000000000002u, 0},
        {"just above a tie", one + (half + pow2(-120)), false, 0x8000000000000001u, 0},
        {"just below a tie", one + (half - pow2(-120)), false, 0x8000000000000000u, 0},
        {"just beyond a tie, in a difference", one - (pow2(-65) + pow2(-120)), false,
         0xFFFFFFFFFFFFFFFFu, -1},
        {"a tie broken by a bit far below, in a difference", odd - pow2(-64) * odd, false,
         0x8000000000000000u, 0},
        {"far smaller addend vanishes", one + pow2(-300), false, 0x8000000000000000u, 0},
        {"far smaller subtrahend vanishes too", one - pow2(-300), false, 0x8000000000000000u, 0},
        {"a tie that carries into the next binade", P(2) - pow2(-64), false, 0x8000000000000000u,
         1},
        {"product rounded", odd * odd, false, 0x8000000000000002u, 0},
        {"one third", one / 3, false, 0xAAAAAAAAAAAAAAABu, -2},
        {"two thirds, negative", P(-2) / 3, true, 0xAAAAAAAAAAAAAAABu, -1},
        {"most negative 16-bit integer", P(-32768), true, 0x8000000000000000u, 15},
        {"smallest float", P(FLT_TRUE_MIN), false, 0x8000000000000000u, -149},
        {"largest float squared", P(FLT_MAX) * FLT_MAX, false, 0xFFFFFE0000010000u, 255},
    };
    for (const RoundCase &c : cases) {
        EXPECT_EQ(c.value.negative(), c.negative) << c.what;
        EXPECT_EQ(c.value.significand(), c.significand) << c.what;
        EXPECT_EQ(c.value.exponent(), c.exponent) << c.what;
    }
}

struct FloatCase {
    const char *what;
    P value;
    uint32_t bits;
};

TEST(PortableExtended, StoresFloatsRoundedToNearestWithSubnormals) {
    const P one = 1;
    const FloatCase cases[] = {
        {"tie to even, down", one + pow2(-24), 0x3F800000u},
        {"tie to even, up", one + pow2(-23) + pow2(-24), 0x3F800002u},
        {"above the tie", one + pow2(-24) + pow2(-63), 0x3F800001u},
        {"rounds up into the next binade", P(2) - pow2(-25), 0x40000000u},
        {"smallest subnormal", pow2(-149), 0x00000001u},
        {"half the smallest subnormal: tie to zero", pow2(-150), 0x00000000u},
        {"just above that half", pow2(-150) + pow2(-200), 0x00000001u},
        {"negative, 1.5 smallest subnormals: tie to 2", P(-3) * pow2(-150), 0x80000002u},
        {"largest subnormal rounds up to the smallest normal", pow2(-126) - pow2(-160),
         0x00800000u},
        {"beyond the float range", P(FLT_MAX) * 2, 0x7F800000u},
        {"just below the overflow midpoint", P(FLT_MAX) + (pow2(103) - pow2(70)), 0x7F7FFFFFu},
        {"the overflow midpoint ties to infinity", P(-FLT_MAX) - pow2(103), 0xFF800000u},
        {"negative zero", P(-0.0f), 0x80000000u},
        {"x - x is +0", P(-1.5f) - P(-1.5f), 0x00000000u},
        {"-0 + -0 is -0", P(-0.0f) + P(-0.0f), 0x80000000u},
        {"-0 - +0 is -0", P(-0.0f) - P(0.0f), 0x80000000u},
        {"+0 * -3 is -0", P(0.0f) * P(-3), 0x80000000u},
        {"-0 / -7 is +0", P(-0.0f) / P(-7), 0x00000000u},
    };
    for (const FloatCase &c : cases) EXPECT_EQ(bits(float(c.value)), c.bits) << c.what;
    EXPECT_EQ(int(P(255) / 255 * 254.99f), 254);
    EXPECT_EQ(int(P(-7.9f)), -7);
    EXPECT_TRUE(P(-0.0f) == P(0.0f));
    EXPECT_TRUE(P(-1) < P(-0.0f) && P(0.5f) > P(0.25f) && P(-2) < P(-1.5f));
}

#if LDBL_MANT_DIG == 64
// The x87 extended format: 64-bit significand, then sign and 15-bit biased exponent.
bool sameAsX87(bool negative, uint64_t significand, int exponent, long double l) {
    uint64_t sig;
    uint16_t se;
    std::memcpy(&sig, &l, 8);
    std::memcpy(&se, reinterpret_cast<const char *>(&l) + 8, 2);
    if (bool(se >> 15) != negative || sig != significand) return false;
    return sig == 0 ? (se & 0x7FFF) == 0 : (se & 0x7FFF) - 16383 == exponent;
}
bool sameAsX87(const P &p, long double l) {
    return sameAsX87(p.negative(), p.significand(), p.exponent(), l);
}
bool sameAsX87(const portable_step::Term &t, long double l) {
    return sameAsX87(t.neg, t.sig, t.exp + 63, l);
}

// The fused step's sum (portable_step.h) on two 64-bit values.
portable_step::Term fusedSum(const P &a, const P &b) {
    using portable_step::Term;
    const auto term = [](const P &v) {
        return Term{v.significand(), v.exponent() - 63, v.negative()};
    };
    return portable_step::add(term(a), term(b));
}

// One operand set: three floats and a 16-bit integer.
struct Operands {
    float a, b, c;
    int16_t i;
    bool tail = false; // also a plus or minus a tie at its 65th bit with c's bits far below
};

using Rng = std::mt19937_64;

// A float with `bits` significant bits (1..24) and a magnitude of 2^e times [1, 2).
float floatOf(Rng &rng, int e, int bits) {
    const uint64_t m = (uint64_t(1) << (bits - 1)) | (rng() & ((uint64_t(1) << (bits - 1)) - 1));
    const float f = std::ldexp(float(m), e - bits + 1);
    return rng() & 1 ? -f : f;
}
float anyFloat(Rng &rng, int lo, int hi) {
    return floatOf(rng, lo + int(rng() % uint64_t(hi - lo + 1)), 1 + int(rng() % 24));
}
int16_t anyInt16(Rng &rng) {
    static const int16_t edges[] = {-32768, -32767, -1, 0, 1, 2, 3, 255, 1023, 767, 32767};
    return rng() % 4 == 0 ? edges[rng() % std::size(edges)] : int16_t(rng());
}

// The next iterate of an orbit of this thread's, stepped on the x87 from z = 0 for a c near the
// set's boundary, anew once it escapes or has made 256 steps: the values the program's steps
// meet, and the kernel's fallbacks among them.
Operands nextIterate(Rng &rng) {
    thread_local float x = 0, y = 0, p = 0, q = 0;
    thread_local int steps = 256;
    using L = long double;
    if (steps >= 256 || !(stepR<L>(x, y) < 100.0f)) {
        x = y = 0;
        steps = 0;
        // c = k (e^iu / 2 - e^2iu / 4) on the cardioid, or -1 + k e^iu / 4 on the bulb's edge,
        // with k within 0.1% of 1
        const double u = double(rng() % 1000000) * (2 * std::numbers::pi / 1e6);
        const double k = 1 + (double(rng() % 2001) - 1000) * 1e-6;
        if (rng() % 3 != 0) {
            p = float(k * (std::cos(u) / 2 - std::cos(2 * u) / 4));
            q = float(k * (std::sin(u) / 2 - std::sin(2 * u) / 4));
        } else {
            p = float(-1 + k * std::cos(u) / 4);
            q = float(k * std::sin(u) / 4);
        }
    }
    const float nx = stepX<L>(x, y, p), ny = stepY<L>(x, y, q);
    Operands o{x, y, rng() & 1 ? p : q, anyInt16(rng)};
    x = nx;
    y = ny;
    ++steps;
    return o;
}

// Operand sets of several kinds, each built to reach a class of hard roundings.
Operands makeOperands(Rng &rng) {
    static const float extremes[] = {FLT_TRUE_MIN, 2 * FLT_TRUE_MIN,  FLT_MIN, ulps(FLT_MIN, -1),
                                     FLT_MAX,      ulps(FLT_MAX, -1), 1.0f,    0.0f};
    Operands o{anyFloat(rng, -149, 127), anyFloat(rng, -149, 127), anyFloat(rng, -149, 127),
               anyInt16(rng)};
    switch (rng() % 10) {
    case 0: break; // any floats at all
    case 9: return nextIterate(rng);
    case 1: { // the sizes of iterates and of c, full significands
        o.a = floatOf(rng, int(rng() % 8) - 4, 24);
        o.b = floatOf(rng, int(rng() % 8) - 4, 24);
        o.c = floatOf(rng, int(rng() % 8) - 4, 24);
        break;
    }
    case 2: { // an exponent gap of 0 to 210 between the squares and c; c's low bits set so that
              // the sum often lands on or next to a tie at the 64th bit
        const int gap = int(rng() % 211);
        o.a = floatOf(rng, int(rng() % 6) - 3, 24);
        int e;
        std::frexp(double(o.a) * o.a, &e);
        o.c = floatOf(rng, e - gap, 24);
        const int cut = std::clamp(gap + 24 - 64, 1, 23); // c's bits below the 64th of the sum
        uint32_t u = bits(std::fabs(o.c));
        u = (u & ~((1u << cut) - 1)) | (1u << (cut - 1)); // exactly half of the kept last bit
        o.c = std::copysign(ulps(bitCast<float>(u), int(rng() % 3) - 1), o.c);
        o.b = rng() & 1 ? 0.0f : floatOf(rng, -int(rng() % 40), 12);
        break;
    }
    case 3: { // short significands: results on or next to float midpoints
        o.a = floatOf(rng, int(rng() % 12) - 6, 1 + int(rng() % 12));
        o.b = floatOf(rng, int(rng() % 12) - 6, 1 + int(rng() % 12));
        o.c = floatOf(rng, int(rng() % 40) - 30, 1 + int(rng() % 24));
        break;
    }
    case 4: { // cancellation: c undoes a^2 - b^2 (or 2ab) to within a few ulps, to zero or to
              // subnormals when the operands are tiny
        const int e = rng() & 1 ? int(rng() % 10) - 5 : -60 - int(rng() % 20);
        o.a = floatOf(rng, e, 24);
        o.b = floatOf(rng, e, 24);
        const long double s =
            rng() & 1 ? (long double)o.a * o.a - (long double)o.b * o.b : 2.0L * o.a * o.b;
        o.c = ulps(float(-s), int(rng() % 5) - 2);
        break;
    }
    case 5: // smallest and largest floats, largest and most negative integers
        o.a = extremes[rng() % std::size(extremes)] * (rng() & 1 ? 1 : -1);
        o.b = extremes[rng() % std::size(extremes)] * (rng() & 1 ? 1 : -1);
        o.c = rng() & 1 ? extremes[rng() % std::size(extremes)] : o.c;
        break;
    case 6: { // (b - a) / i exactly on a float midpoint: b - a = i * m for a 25-bit odd m
        o.i = int16_t(1 + rng() % 32767);
        const uint64_t m = (uint64_t(1) << 24) | (rng() & 0xFFFFFF) | 1;
        const int e = int(rng() % 60) - 50;
        const long double x = std::ldexp((long double)(m * uint64_t(o.i)), e);
        o.b = float(x);
        o.a = float((long double)o.b - x); // exact when it fits, which it nearly always does
        break;
    }
    case 7: // a +- (half an ulp of a at 64 bits + c 30 to 64 places lower): ties broken by bits
            // that fall out of the 128-bit window
        o.a = floatOf(rng, int(rng() % 20) - 10, 24);
        o.c = floatOf(rng, 0, 1 + int(rng() % 24));
        o.i = int16_t(30 + rng() % 35);
        o.tail = true;
        break;
    default: { // b - a with a large gap: many significant bits, divided by any integer
        o.b = floatOf(rng, int(rng() % 10) - 5, 24);
        int e;
        std::frexp(o.b, &e);
        o.a = floatOf(rng, e - int(rng() % 70), 24);
        o.i = rng() & 1 ? anyInt16(rng) : int16_t(2 * (rng() % 16000) + 1);
        break;
    }
    }
    return o;
}

// Every operation the program uses, on one operand set, portable against x87. Returns what
// differed first, or "".
std::string differences(const Operands &o) {
    using L = long double;
    const auto same = [](float x, float y) { return bits(x) == bits(y); };
    if (!same(stepX<P>(o.a, o.b, o.c), stepX<L>(o.a, o.b, o.c))) return "stepX";
    if (!same(stepY<P>(o.a, o.b, o.c), stepY<L>(o.a, o.b, o.c))) return "stepY";
    if (!same(stepR<P>(o.a, o.b), stepR<L>(o.a, o.b))) return "stepR";
    using Ops = stepByOperations<P>; // the same expressions, one operation at a time
    if (!same(stepX<Ops>(o.a, o.b, o.c), stepX<L>(o.a, o.b, o.c))) return "stepX by operations";
    if (!same(stepY<Ops>(o.a, o.b, o.c), stepY<L>(o.a, o.b, o.c))) return "stepY by operations";
    if (!same(stepR<Ops>(o.a, o.b), stepR<L>(o.a, o.b))) return "stepR by operations";
    if (!same(planeCoord<P>(o.i, o.a, o.b), planeCoord<L>(o.i, o.a, o.b))) return "planeCoord";
    if (o.i != 0 && !same(planeStep<P>(o.a, o.b, o.i), planeStep<L>(o.a, o.b, o.i)))
        return "planeStep";
    // The single operations on 64-bit intermediates, compared before they are stored.
    const P u = P(o.a) * P(o.b), v = P(o.c) * P(o.i);
    const L lu = L(o.a) * L(o.b), lv = L(o.c) * L(o.i);
    const P w = u - v, s = u + P(o.c);
    const L lw = lu - lv, ls = lu + L(o.c);
    if (!sameAsX87(u, lu) || !sameAsX87(v, lv)) return "product";
    if (!sameAsX87(w, lw) || !sameAsX87(s, ls)) return "sum";
    if (!sameAsX87(fusedSum(w, s), lw + ls) || !sameAsX87(fusedSum(u, -v), lu - lv))
        return "fused step's sum";
    if (!sameAsX87(w * s, lw * ls)) return "product of rounded values";
    if (v.significand() != 0 && !sameAsX87(w / v, lw / lv)) return "quotient";
    if (!sameAsX87(P(o.b) - P(o.a), L(o.b) - L(o.a))) return "difference";
    if ((w < s) != (lw < ls) || (w == s) != (lw == ls)) return "comparison";
    if (o.tail) {
        int e;
        std::frexp(o.a, &e);
        const double half = std::ldexp(1.0, e - 65), far = std::ldexp(double(o.c), e - 65 - o.i);
        const P t = P(half) + P(far);
        const L lt = L(half) + L(far);
        if (!sameAsX87(t, lt)) return "tail";
        if (!sameAsX87(P(o.a) - t, L(o.a) - lt) || !sameAsX87(P(o.a) + t, L(o.a) + lt))
            return "sum with a far tail";
        if (!sameAsX87(fusedSum(P(o.a), -t), L(o.a) - lt) ||
            !sameAsX87(fusedSum(P(o.a), t), L(o.a) + lt))
            return "fused step's sum with a far tail";
    }
    return "";
}

std::string describe(const Operands &o) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "a %a b %a c %a i %d", double(o.a), double(o.b), double(o.c),
                  int(o.i));
    return buf;
}

// n operand sets from `seed`, shared among the cores: share t of them all draws its own from
// seed + t. The first difference, or "".
std::string compareWithX87(uint64_t n, uint64_t seed) {
    const int threads = allCores();
    std::vector<std::string> first(static_cast<size_t>(threads));
    onAllCores(
        threads,
        [&](int t) {
            Rng rng(seed + uint64_t(t));
            for (uint64_t k = uint64_t(t); k < n; k += uint64_t(threads)) {
                const Operands o = makeOperands(rng);
                const std::string d = differences(o);
                if (!d.empty()) {
                    first[size_t(t)] = d + ": " + describe(o);
                    return;
                }
            }
        },
        threads);
    for (const std::string &f : first)
        if (!f.empty()) return f;
    return "";
}

TEST(PortableExtended, AgreesWithTheX87OnAMillionOperandSets) {
    EXPECT_EQ(compareWithX87(1'000'000, 1), "");
}

TEST(PortableExtended, ColourFormulaAgreesWithTheX87ForEveryCountAndColour) {
    for (int m = 0; m <= 32767; ++m)
        for (int n = 1; n <= 256; ++n) {
            const int p = int(P(n - 1) / P(255) * P(m));
            const int l = int((long double)(n - 1) / 255.0L * (long double)m);
            ASSERT_EQ(p, l) << "n " << n << " mc " << m;
        }
}

TEST(LongRun, PortableExtendedAgreesWithTheX87OnAHundredMillionOperandSets) {
    EXPECT_EQ(compareWithX87(100'000'000, 1000), "");
}
#else
TEST(LongRun, PortableExtendedAgreesWithTheX87OnAHundredMillionOperandSets) {
    GTEST_SKIP() << "no x87 on this CPU: the portable arithmetic is compared with it on x86-64";
}
#endif

} // namespace
