// The renderer's inner loop: z <- z^2 + c for several pixels at once in SIMD lanes of doubles,
// compiled for each SIMD target (Highway's foreach_target: AVX-512, AVX2, SSE4 and SSSE3 on x86-64,
// SVE2, SVE and NEON on arm64, plain C++ everywhere) and chosen at run time (simd_targets.cpp).
// Every count is the one the extended arithmetic of fractalColor gives; the argument for each part
// stands at the top of its file:
//   double_step-inl.h    why a step in doubles stores the x87's floats, and when it is redone;
//   trap_windows-inl.h   exact cycles and discs carried along the orbit (early exits);
//   bulb_discs-inl.h     discs around the cycle of the main cardioid and the large bulb.
// Early exits (useEarlyExits). A lane whose orbit provably never reaches r >= 100 is given its
// count, 256, at once; it is exact because the proof covers every later iterate. There are three
// proofs: an exact cycle, a disc carried along the orbit that comes back inside itself, and a
// disc around the cycle of the cardioid or the large bulb, from c alone, that the orbit enters.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "src/render/escape_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>

#include "bulb_discs-inl.h"
#include "escape_batches-inl.h"
#include "escape_probes.h"
#include "simd_targets.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

// Three groups of lanes at a time (a, b, c), so that one group's long chain of dependent
// operations overlaps the others'; three hide the latency of a step on the machines we measured,
// more only add spills.
constexpr int groupsAtOnce = 3;
static_assert(groupsAtOnce * maxDoubleLanes <= escapeRowPadding, "row padding is too small");

// A group's state as the steps see it, by reference to the variables that hold it; made afresh
// for each call of a helper, so that once inlined the references are the variables themselves.
struct Group {
    V &x, &y, &r;   // the iterate (its stored floats) and its x*x + y*y
    V &p, &q, &cb;  // c, and the part of the error bound that c contributes (boundOf)
    V &n;           // the count; 0 while the lane iterates
    V &ax, &ay, &s; // the bulb disc: centre and radius squared, -1 for none
};

void ColumnCounts(float p, const float *q, int rows, uint8_t *out) {
    const D d;
    const DF df;
    const size_t n = hn::Lanes(d);
    const V vp = hn::Set(d, double(p)), zero = hn::Zero(d);
    const V scale2 = scale2Of(d), low = lowOf(d), high = highOf(d);
    const bool exits = earlyExits;
    uint64_t steps = 0;
    for (int row = 0; row < rows; row += int(groupsAtOnce * n)) {
        const float *qr = q + row;
        V pa = vp, pb = vp, pc = vp;
        V qa = hn::PromoteTo(d, hn::LoadU(df, qr)), qb = hn::PromoteTo(d, hn::LoadU(df, qr + n)),
          qc = hn::PromoteTo(d, hn::LoadU(df, qr + 2 * n));
        V ba = boundOf(d, pa, qa), bb = boundOf(d, pb, qb), bc = boundOf(d, pc, qc);
        V xa = zero, ya = zero, ra = zero, na = zero;
        V xb = zero, yb = zero, rb = zero, nb = zero;
        V xc = zero, yc = zero, rc = zero, nc = zero;
        V axa = zero, aya = zero, sa = zero, axb = zero, ayb = zero, sb = zero;
        V axc = zero, ayc = zero, sc = zero;
        // Calls f on group a, b and c in turn: a statement written once for the three groups,
        // whose inlined copies interleave as if it were written out three times.
        auto each = [&](auto &&f) MANDEX_INLINE_LAMBDA {
            f(Group{xa, ya, ra, pa, qa, ba, na, axa, aya, sa});
            f(Group{xb, yb, rb, pb, qb, bb, nb, axb, ayb, sb});
            f(Group{xc, yc, rc, pc, qc, bc, nc, axc, ayc, sc});
        };
        // Discs from c alone; an orbit that starts in one (z = 0) needs no step at all.
        const bool discs = exits && findBulbDiscs(d, pa, qa, axa, aya, sa, pb, qb, axb, ayb, sb, pc,
                                                  qc, axc, ayc, sc);
        // Ends the lanes whose iterate lies in their bulb disc; whether any lane still iterates.
        // All three groups are looked at (not ||).
        auto trapInDiscs = [&]() MANDEX_INLINE_LAMBDA {
            return (int(trapInBulbDiscs(d, axa, aya, sa, xa, ya, ra, pa, qa, ba, na)) |
                    int(trapInBulbDiscs(d, axb, ayb, sb, xb, yb, rb, pb, qb, bb, nb)) |
                    int(trapInBulbDiscs(d, axc, ayc, sc, xc, yc, rc, pc, qc, bc, nc))) != 0;
        };
        bool going = !discs || trapInDiscs();
        // After iteration i: the lanes that escaped get their count and, every fourth step, those
        // in their bulb disc get 256. Returns whether any lane still iterates.
        auto afterStep = [&](int i, bool going) MANDEX_INLINE_LAMBDA {
            if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Ge(hn::Max(hn::Max(ra, rb), rc), low)))) {
                going = false;
                each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                    going |= settle(d, low, high, g.x, g.y, g.r, g.p, g.q, g.cb, g.n, i);
                });
            }
            if (discs && (i & 3) == 3) going = trapInDiscs();
            return going;
        };
        int i = 0, gap = windowGap, misses = 0;
        while (going && i < iterationLimit) {
            // Plain steps up to the next trap window (or to the end).
            int end = iterationLimit;
            if (exits) end = i < exitsFrom ? exitsFrom : i + gap;
            for (; going && i < std::min(end, iterationLimit); ++i) {
                each([&](const Group &g)
                         MANDEX_INLINE_LAMBDA { step(d, scale2, g.x, g.y, g.r, g.p, g.q, g.cb); });
                going = afterStep(i, going);
            }
            if (!going || i >= iterationLimit) break;
            // Lanes with a bulb disc need no window: their orbit meets the same cycle there.
            if (discs) {
                const auto bare = hn::Or(hn::Or(hn::And(hn::Lt(sa, zero), hn::Eq(na, zero)),
                                                hn::And(hn::Lt(sb, zero), hn::Eq(nb, zero))),
                                         hn::And(hn::Lt(sc, zero), hn::Eq(nc, zero)));
                if (hn::AllFalse(d, bare)) {
                    gap = iterationLimit; // no more windows
                    continue;
                }
            }
            // A trap window: discs around the iterates of now, carried along their orbits. Its
            // statements stay written out for a, b and c: with the window's variables behind a
            // lambda as the orbits' are, GCC 12 spilled the iterates of the plain steps above,
            // which then took a third longer (measured with AVX2).
            bool trappedAny = false;
            const V xa0 = xa, ya0 = ya, xb0 = xb, yb0 = yb, xc0 = xc, yc0 = yc;
            const V dca = deltaOfC(d, pa, qa), dcb = deltaOfC(d, pb, qb), dcc = deltaOfC(d, pc, qc);
            V rho0a = zero, rho0b = zero, rho0c = zero, rhoa = zero, rhob = zero, rhoc = zero;
            V ma = zero, mb = zero, mc = zero;
            for (int j = 1, last = std::min(i + windowLength, iterationLimit); going && i < last;
                 ++i, ++j) {
                const V awa = absOf(d, ra), awb = absOf(d, rb), awc = absOf(d, rc);
                each([&](const Group &g)
                         MANDEX_INLINE_LAMBDA { step(d, scale2, g.x, g.y, g.r, g.p, g.q, g.cb); });
                if (j == 1) {
                    rhoa = rho0a = firstRadius(d, hn::Sub(xa, xa0), hn::Sub(ya, ya0));
                    rhob = rho0b = firstRadius(d, hn::Sub(xb, xb0), hn::Sub(yb, yb0));
                    rhoc = rho0c = firstRadius(d, hn::Sub(xc, xc0), hn::Sub(yc, yc0));
                }
                carryDisc(d, awa, dca, rhoa, ma);
                carryDisc(d, awb, dcb, rhob, mb);
                carryDisc(d, awc, dcc, rhoc, mc);
                going = afterStep(i, going);
                // The discs are compared with D_0 every few steps: a closing after j steps proves
                // every period that divides j.
                if (j % trapCheckEvery != 0) continue;
                const auto ta = closedDiscs(d, xa, ya, xa0, ya0, rhoa, ma, rho0a);
                const auto tb = closedDiscs(d, xb, yb, xb0, yb0, rhob, mb, rho0b);
                const auto tc = closedDiscs(d, xc, yc, xc0, yc0, rhoc, mc, rho0c);
                if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Or(hn::Or(ta, tb), tc)))) {
                    trappedAny = true;
                    going = finishTrapped(d, ta, xa, ya, ra, pa, qa, ba, na);
                    going = finishTrapped(d, tb, xb, yb, rb, pb, qb, bb, nb) || going;
                    going = finishTrapped(d, tc, xc, yc, rc, pc, qc, bc, nc) || going;
                }
            }
            // Did the disc of any lane still iterating shrink?
            const auto shrank = hn::Or(hn::Or(hn::And(hn::Lt(rhoa, rho0a), hn::Eq(na, zero)),
                                              hn::And(hn::Lt(rhob, rho0b), hn::Eq(nb, zero))),
                                       hn::And(hn::Lt(rhoc, rho0c), hn::Eq(nc, zero)));
            misses = trappedAny ? 0 : misses + 1;
            if (misses >= windowMisses || hn::AllFalse(d, shrank))
                gap = iterationLimit; // no more windows
        }
        steps += uint64_t(i) * groupsAtOnce * n;
        storeCounts(d, na, out + row);
        storeCounts(d, nb, out + row + n);
        storeCounts(d, nc, out + row + 2 * n);
    }
    laneStepCount.fetch_add(steps, std::memory_order_relaxed);
}

// This target's entry points, for the table of targets (simd_targets.cpp).
extern const Kernel kernel = {ColumnCounts, StepBatch, TrapBatch, BulbDiscBatch};

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
using mandex_escape::chosenKernel;

void columnCounts(float p, const float *q, int rows, uint8_t *out) {
    chosenKernel().columns(p, q, rows, out);
}

void stepBatch(const float *xt, const float *yt, const float *p, const float *q, size_t n, float *x,
               float *y, uint8_t *escaped) {
    chosenKernel().steps(xt, yt, p, q, n, x, y, escaped);
}

void trapBatch(const float *x, const float *y, const float *p, const float *q, size_t n,
               double rho0, int steps, int *trapped) {
    chosenKernel().traps(x, y, p, q, n, rho0, steps, trapped);
}

void bulbDiscBatch(const float *p, const float *q, size_t n, double *ax, double *ay, double *rho2) {
    chosenKernel().discs(p, q, n, ax, ay, rho2);
}

void widenExactMargin(double factor) { mandex_escape::marginScale = factor; }

void useEarlyExits(bool on) { mandex_escape::earlyExits = on; }

uint64_t laneSteps() { return mandex_escape::laneStepCount.load(std::memory_order_relaxed); }

uint64_t exactFallbacks() { return mandex_escape::fallbackCount.load(std::memory_order_relaxed); }
#endif
