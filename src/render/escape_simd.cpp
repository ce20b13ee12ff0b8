// The renderer's inner loop: z <- z^2 + c for several pixels at once in SIMD lanes of doubles,
// compiled for each SIMD target (Highway's foreach_target: AVX-512, AVX2, SSE4 and SSSE3 on x86-64,
// SVE2, SVE and NEON on arm64, plain C++ everywhere) and chosen at run time.
//
// Why doubles give the x87's bits. Every iterate and every c is a float. The products xt*xt,
// yt*yt, (2*xt)*yt, x*x and y*y have at most 48 significant bits, so they are exact in double,
// as on the x87 (and a fused multiply-add with an exact product rounds exactly like the add).
// What remains is, for each stored value, a short sum of exact terms E:
//   x: E = xt*xt - yt*yt + p. The x87 rounds twice to 64 bits; we compute s = (xx + p) - yy,
//      rounding twice to 53 bits (any order does, as long as the bound below covers it);
//   y: E = 2*xt*yt + q and r: E = x*x + y*y, one rounding each.
// Each rounding is off by at most 2^-53 (double) or 2^-64 (x87, which Extended is on every CPU)
// times its result. With
// rt = xt^2 + yt^2 (the previous r), |xx + p|, |xx - yy| and |s| are at most rt + |p|, and
// |2*xt*yt| <= rt, so the double s and the x87's value both lie within 2^-52 * (rt + |c|) of E.
// Doubles do not underflow here: the smallest nonzero product of floats is 2^-298.
// We take e = 2^-50 * (2 rt + max(|p|, |q|)), at least four times that, which also covers the
// rounding of rt and of s - e and s + e themselves, and round both s - e and s + e to float
// with the conversion unit (exact float rounding, subnormals included). Rounding to float is
// monotonic, so when both ends give the same float, every value between them, E, the double s
// and the x87's value among them, is stored as that float: this holds across binade edges and
// for subnormal results alike. When the ends differ, a float rounding boundary lies within e
// and the step is redone in extended arithmetic. A zero s is exact (a double sum of these terms is
// 0 only when E is 0), and the sign of a zero never changes a count: it meets only squares,
// products and sums with c. Fallbacks are rare: about 2^-26 (2 rt + |c|) / |s| a step.
// r decides only the escape test r >= 100 on the stored float. The floats next to 100 are
// 100 - 2^-17 and 100; values from M = 100 - 2^-18 (the midpoint, which ties to the even 100)
// upward store as 100 or more, so the test is "exact r >= M". The double r is within
// 2^-53 * 128 of exact here; outside a band of 2^-40 around M the double decides, inside it the
// lane's r is recomputed in extended arithmetic.
// A lane that has escaped is parked at z = c = 0, where it stays exactly 0 without escaping, so
// the loop needs no masks.
//
// Early exits (useEarlyExits). A lane whose orbit provably never reaches r >= 100 is given its
// count, 256, at once; it is exact because the proof covers every later iterate. There are three
// proofs: an exact cycle, a disc carried along the orbit that comes back inside itself, and a
// disc around the cycle of the cardioid or the large bulb, from c alone, that the orbit enters.
// Exact cycles: the stored iterate (x, y) determines the next one and its r (with +0 and -0
// alike: a zero's sign never reaches a square or a nonzero value, see above). If the iterate
// equals an earlier one w_0 of the same orbit, the orbit repeats the iterates in between, all of
// which had r < 100, for ever.
// Trap discs. Let F be the computed step and f(z) = z^2 + c. For x: xt*xt - yt*yt is rounded to
// 64 bits, adding p too, and the sum to float; y has one 64-bit rounding and the float one. A
// 64-bit rounding is off by at most 2^-64 times its result, the float one by 2^-24 times its
// result or, below 2^-126, by 2^-150. With |z| <= m, |x - y| parts at most m^2 + |p| (and
// m^2 + |q|, as 2|xt yt| <= |z|^2), this gives |F(z) - f(z)| <= delta(m) =
// 2^-24 (1 + 2^-38) (2 m^2 + |p| + |q|) + 2^-149. For z in D(w, rho), with m = |w| + rho,
// |F(z) - F(w)| <= |z^2 - w^2| + 2 delta(m) <= rho (2|w| + rho) + 2 delta(m). So the disc D_j+1
// around the next stored iterate w_j+1 = F(w_j), of radius rho_j+1 = rho_j (2|w_j| + rho_j) +
// 2 delta(m_j), holds F(D_j), and by induction F^j(D_0) lies in D_j. When D_k lies in D_0
// (|w_k - w_0| + rho_k <= rho_0), F^k maps D_0 into itself: every later iterate lies in one of
// D_0 .. D_k-1, and when each of them has m_j <= 9.9 (|z|^2 <= 98.01, so the stored r, which is
// within 2^-23 of |z|^2 relative, stays below 100), the orbit never escapes.
// The doubles of the test: every quantity is a sum or product of non-negative terms, each
// rounding off by at most 2^-53 relative, so a few roundings are covered by the factors
// 1 + 2^-50 (on |w|, m and the distance, which include a square root) and 1 + 2^-40 (on each new
// radius, about ten roundings); the room rho_0 - rho_k is rounded down by 1 - 2^-50. Squares of
// float differences and radii (at least 2^-148) are far from the double's underflow, and an
// infinite or undefined value only makes a comparison fail: the test says "trapped" only when
// the bound, taken upward, holds. The delta above is taken as 2^-24 (1 + 2^-34).
// Discs start at the iterate of the moment, in windows of a few steps (a closing at step k
// proves cycles of any period dividing k), scheduled as described at exitsFrom below.
// Bulb discs. For c in the main cardioid or the large bulb, a point a of the attracting cycle (the
// fixed point (1 - sqrt(1 - 4c)) / 2, or the 2-cycle's (-1 + sqrt(-3 - 4c)) / 2) is known in
// closed form, and a disc D = D(a, rho) with F^2(D) inside D is sought once per pixel; every
// iterate that lands in D is followed by iterates in D and in F(D) only. With b = a^2 + c and
// z = a + u, f^2(z) - a = t0 + 4ab u + (2b + 4a^2) u^2 + 4a u^3 + u^4, t0 = b^2 + c - a (exact
// algebra for any a: a needs no accuracy, the bound decides). For |u| <= rho: |z| <= m0 = |a| +
// rho; |F(z) - b| <= 2|a| rho + rho^2 + delta(m0), so |F(z)| and |f(z)| are at most m1 = |b| +
// 2|a| rho + rho^2 + delta(m0); F(F(z)) = f(F(z)) + e with |e| <= delta(m1), and
// |f(F(z)) - f(f(z))| = |F(z) - f(z)| |F(z) + f(z)| <= 2 m1 delta(m0). So
// |F^2(z) - a| <= k0 + k1 rho + k2 rho^2 + k3 rho^3 + rho^4 + delta(m1) + 2 m1 delta(m0), with
// k0 .. k3 the magnitudes of the coefficients, and D is mapped into itself when this is at most
// rho. The orbit never escapes when m0 and m1 are at most 9.9 (as above).
// The doubles: a is whatever double the formulas give; b, t0 and the coefficients are computed
// from it with |a|, |p|, |q| <= 2 (checked), so every value stays below 64 and each is off by
// less than 2^-42 from the exact expression in a and c (an error of b, at most 2^-48, grows by
// at most |2b| + |4a| <= 21 in t0 and the others); each magnitude is raised by
// k (1 + 2^-40) + 2^-40. The sum of non-negative terms is then raised by 1 + 2^-40 and m0, m1 by
// 1 + 2^-50 for their own roundings, as in the windows' test. rho itself comes from Newton's
// method on the polynomial (any rho would do: only the check above makes a disc), and the
// iterate is tested against rho^2 (1 - 2^-50) with |w - a|^2 raised by 1 + 2^-50.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "src/render/escape_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <atomic>
#include <iterator>

#include "escape.h"
#include "exact_step.h"

#ifndef MANDEX_ESCAPE_SHARED
#define MANDEX_ESCAPE_SHARED
// Lane steps redone in extended arithmetic, over all threads.
static std::atomic<uint64_t> fallbackCount{0};
// Widens the error bound and the band around 100 (tests use it to make fallbacks common).
static double marginScale = 1.0;
// Whether lanes that provably never escape stop early.
static bool earlyExits = true;
// Lane-iterations made, over all threads (parked lanes included): for the benchmark.
static std::atomic<uint64_t> laneStepCount{0};
// The widest vectors: 512-bit on x86-64, up to 2048-bit SVE on arm64.
constexpr size_t maxDoubleLanes = (HWY_ARCH_ARM_A64 ? 2048 : 512) / 64;
#endif

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DF = hn::Rebind<float, D>;
using V = hn::Vec<D>;
static_assert(HWY_MAX_BYTES / sizeof(double) <= maxDoubleLanes, "lane buffers are too small");

constexpr double errorScale = 0x1p-50;             // e = errorScale * (2 rt + |c|)
constexpr double escapeBoundary = 100.0 - 0x1p-18; // exact r from here up stores as >= 100
constexpr double escapeBand = 0x1p-40;             // the double decides r outside this band

// A group of lanes is consecutive rows of one column. Its state is kept in separate variables,
// never in a struct or an array: SVE's vectors are sizeless and cannot be members of either.

// Redoes the step in extended arithmetic for every lane (this is rare, and lanes are few): the new
// x is returned and the new y stored in `y`. By value, so that the caller's vectors can stay in
// registers on the path that does not come here.
HWY_NOINLINE V exactXY(D d, V xt, V yt, V p, V q, V &y) {
    double bxt[maxDoubleLanes], byt[maxDoubleLanes], bp[maxDoubleLanes], bq[maxDoubleLanes];
    double bx[maxDoubleLanes], by[maxDoubleLanes];
    hn::StoreU(xt, d, bxt);
    hn::StoreU(yt, d, byt);
    hn::StoreU(p, d, bp);
    hn::StoreU(q, d, bq);
    for (size_t i = 0; i < hn::Lanes(d); ++i) {
        const float fxt = float(bxt[i]), fyt = float(byt[i]);
        bx[i] = stepX(fxt, fyt, float(bp[i]));
        by[i] = stepY(fxt, fyt, float(bq[i]));
    }
    fallbackCount.fetch_add(hn::Lanes(d), std::memory_order_relaxed);
    y = hn::LoadU(d, by);
    return hn::LoadU(d, bx);
}

// Decides r >= 100 in extended arithmetic for every lane: 200 where it is, 0 where not.
HWY_NOINLINE V exactR(D d, V x, V y) {
    double bx[maxDoubleLanes], by[maxDoubleLanes], br[maxDoubleLanes];
    hn::StoreU(x, d, bx);
    hn::StoreU(y, d, by);
    for (size_t i = 0; i < hn::Lanes(d); ++i)
        br[i] = stepR(float(bx[i]), float(by[i])) < 100.0f ? 0.0 : 200.0;
    fallbackCount.fetch_add(hn::Lanes(d), std::memory_order_relaxed);
    return hn::LoadU(d, br);
}

// errorScale * max(|p|, |q|): the part of the error bound that c contributes.
HWY_INLINE V boundOf(D d, V p, V q) {
    return hn::Mul(hn::Max(hn::Abs(p), hn::Abs(q)), hn::Set(d, errorScale * marginScale));
}

// The constants of the steps, set once and passed in registers: the error bound's factor on rt,
// and the band around the escape boundary.
HWY_INLINE V scale2Of(D d) { return hn::Set(d, 2 * errorScale * marginScale); }
HWY_INLINE V lowOf(D d) { return hn::Set(d, escapeBoundary - escapeBand * marginScale); }
HWY_INLINE V highOf(D d) { return hn::Set(d, escapeBoundary + escapeBand * marginScale); }

// One iteration: x and y become the stored floats of the next iterate (as doubles) and r, which
// holds the previous iterate's x*x + y*y, the new one. cb is boundOf(p, q).
HWY_INLINE void step(D d, V scale2, V &x, V &y, V &r, V p, V q, V cb) {
    const DF df;
    const V sx = hn::NegMulAdd(y, y, hn::MulAdd(x, x, p)); // (xx + p) - yy: see the bound above
    const V sy = hn::MulAdd(hn::Add(x, x), y, q);
    const V e = hn::MulAdd(r, scale2, cb);
    const auto fx = hn::DemoteTo(df, hn::Sub(sx, e));
    const auto fy = hn::DemoteTo(df, hn::Sub(sy, e));
    const auto sure = hn::And(hn::Eq(fx, hn::DemoteTo(df, hn::Add(sx, e))),
                              hn::Eq(fy, hn::DemoteTo(df, hn::Add(sy, e))));
    if (HWY_LIKELY(hn::AllTrue(df, sure))) {
        x = hn::PromoteTo(d, fx);
        y = hn::PromoteTo(d, fy);
    } else {
        V ny;
        x = exactXY(d, x, y, p, q, ny);
        y = ny;
    }
    r = hn::MulAdd(x, x, hn::Mul(y, y));
}

// Which lanes have a stored r of 100 or more: the double decides outside the band around the
// boundary, extended arithmetic inside it.
HWY_INLINE hn::Mask<D> escapedOf(D d, V low, V high, V x, V y, V r) {
    const auto sure = hn::Ge(r, high);
    const auto close = hn::AndNot(sure, hn::Ge(r, low));
    if (HWY_LIKELY(hn::AllFalse(d, close))) return sure;
    return hn::Or(sure, hn::And(hn::Ge(exactR(d, x, y), high), close));
}

// Gives the lanes of `done` their count and parks them at z = c = 0. Returns whether any lane of
// the group still iterates (has no count).
HWY_INLINE bool park(D d, hn::Mask<D> done, double count, V &x, V &y, V &r, V &p, V &q, V &cb,
                     V &n) {
    n = hn::IfThenElse(done, hn::Set(d, count), n);
    x = hn::IfThenZeroElse(done, x);
    y = hn::IfThenZeroElse(done, y);
    r = hn::IfThenZeroElse(done, r);
    p = hn::IfThenZeroElse(done, p);
    q = hn::IfThenZeroElse(done, q);
    cb = hn::IfThenZeroElse(done, cb);
    return !hn::AllTrue(d, hn::Ne(n, hn::Zero(d)));
}

// After iteration i (counted from 0), when some lane's r may have reached 100: records the
// count n of the lanes that escaped and parks them. Returns whether any lane still iterates.
HWY_INLINE bool settle(D d, V low, V high, V &x, V &y, V &r, V &p, V &q, V &cb, V &n, int i) {
    return park(d, escapedOf(d, low, high, x, y, r), double(i + 1), x, y, r, p, q, cb, n);
}

// (count - 1) of a group's lanes; lanes with no count made all 256 iterations.
HWY_INLINE void storeCounts(D d, V n, uint8_t *out) {
    double counts[maxDoubleLanes];
    hn::StoreU(hn::IfThenElse(hn::Eq(n, hn::Zero(d)), hn::Set(d, 256.0), n), d, counts);
    for (size_t l = 0; l < hn::Lanes(d); ++l) out[l] = uint8_t(int(counts[l]) - 1);
}

// The trap windows. They start at iteration exitsFrom: lanes that escape before it pay nothing for
// them, and by then the orbits in the smaller parts of the set (minibrots, small bulbs) have come
// close enough to their cycles for a first window to close (earlier ones fail, and failures make
// a block give up). From there on trap windows of windowLength steps follow each other windowGap
// steps apart. A block of lanes gives them up after a window in which no disc of a lane still
// iterating shrank, or after windowMisses windows in a row that trapped no lane: its lanes are
// near the boundary, where discs seldom close, and the windows would cost more than they save.
// A disc's first radius is a few times the first step of its orbit, within radiusMin and
// radiusMax: about the distance to an attracting cycle of period 1, and the largest that closes
// for the others. (Measured on the benchmark's views; see the README.)
constexpr int exitsFrom = 24, windowLength = 16, windowGap = 8, windowMisses = 3;
constexpr int trapCheckEvery = 4;
constexpr double radiusMin = 0x1p-24, radiusMax = 0x1p-4, radiusPerStep = 4;

constexpr double up50 = 1 + 0x1p-50;           // covers a few roundings of a double
constexpr double up40 = 1 + 0x1p-40;           // covers the radius step's roundings
constexpr double deltaScale = 0x1.0000004p-24; // 2^-24 (1 + 2^-34) >= 2^-24 (1 + 2^-38)
constexpr double deltaSubnormal = 0x1p-149;    // two halves of the float's 2^-149 spacing
constexpr double discLimit = 9.9;              // 9.9^2 = 98.01 <= 99: r stays below 100

// The part of 2 delta that c contributes: 2 (deltaScale (|p| + |q|) + deltaSubnormal).
HWY_INLINE V deltaOfC(D d, V p, V q) {
    return hn::MulAdd(hn::Set(d, 2 * deltaScale), hn::Add(hn::Abs(p), hn::Abs(q)),
                      hn::Set(d, 2 * deltaSubnormal));
}

// |w| for the iterate whose x*x + y*y is r, rounded up.
HWY_INLINE V absOf(D d, V r) { return hn::Mul(hn::Sqrt(r), hn::Set(d, up50)); }

// The disc's radius carried from D_j to D_j+1, aw being |w_j|; mmax keeps the largest
// m_j = |w_j| + rho_j so far. dc is deltaOfC(p, q).
HWY_INLINE void carryDisc(D d, V aw, V dc, V &rho, V &mmax) {
    const V m = hn::Add(aw, rho); // |z| <= m on D_j, up to a rounding
    mmax = hn::Max(mmax, m);
    // rho_j+1 = rho_j (2 |w_j| + rho_j) + 2 delta(m_j), 2 delta = 4 deltaScale m^2 + dc
    const V delta2 = hn::MulAdd(hn::Mul(m, m), hn::Set(d, 4 * deltaScale * up50), dc);
    rho = hn::Mul(hn::MulAdd(rho, hn::Add(hn::Add(aw, aw), rho), delta2), hn::Set(d, up40));
}

// The first radius of a disc around w_0, from the first step w_1 - w_0 of its orbit.
HWY_INLINE V firstRadius(D d, V dx, V dy) {
    const V step = hn::Sqrt(hn::MulAdd(dx, dx, hn::Mul(dy, dy)));
    return hn::Min(hn::Max(hn::Mul(step, hn::Set(d, radiusPerStep)), hn::Set(d, radiusMin)),
                   hn::Set(d, radiusMax));
}

// The lanes whose disc D_j, around the iterate (x, y) of now, lies inside D_0 = D(x0 y0, rho0)
// while every disc before it kept |z| <= discLimit, or whose iterate is w_0 again.
HWY_INLINE hn::Mask<D> closedDiscs(D d, V x, V y, V x0, V y0, V rho, V mmax, V rho0) {
    // D_j lies in D_0 when |w_j - w_0| + rho_j <= rho0, that is when the room left,
    // rho0 - rho_j (rounded down), is positive and its square is at least |w_j - w_0|^2 (rounded
    // up).
    const V dx = hn::Sub(x, x0), dy = hn::Sub(y, y0);
    const V room = hn::NegMulAdd(rho, hn::Set(d, up50), hn::Mul(rho0, hn::Set(d, 1 - 0x1p-50)));
    const V dist2 = hn::Mul(hn::MulAdd(dx, dx, hn::Mul(dy, dy)), hn::Set(d, up50));
    const auto inside =
        hn::And(hn::Gt(room, hn::Zero(d)),
                hn::Le(dist2, hn::Mul(hn::Mul(room, room), hn::Set(d, 1 - 0x1p-50))));
    const auto kept = hn::Le(hn::Mul(mmax, hn::Set(d, up50)), hn::Set(d, discLimit));
    return hn::Or(hn::And(inside, kept), hn::And(hn::Eq(x, x0), hn::Eq(y, y0)));
}

// Discs from c alone. In the main cardioid and the large bulb, where most of a view's interior
// lies, a point a of the attracting cycle (the fixed point, or a point of the 2-cycle) is known in
// closed form, and a disc D(a, rho) that F^2 maps into itself is found once per pixel; an orbit
// that lands in it is trapped. See the header for the bound.
constexpr double coefMargin = 0x1p-40; // covers the double errors of a bound's coefficients
constexpr int discNewtonSteps = 4;     // from the start below, within 2^-10 of the radius

// |(x, y)| as computed (within a few roundings).
HWY_INLINE V hypotOf(V x, V y) { return hn::Sqrt(hn::MulAdd(x, x, hn::Mul(y, y))); }

// A computed magnitude raised to an upper bound on the true one.
HWY_INLINE V padded(D d, V k) {
    return hn::MulAdd(k, hn::Set(d, 1 + coefMargin), hn::Set(d, coefMargin));
}

// delta(m) (rounded, to be raised by the caller's factor); dc is deltaOfC(p, q).
HWY_INLINE V deltaOf(D d, V m, V dc) {
    return hn::MulAdd(hn::Mul(m, m), hn::Set(d, 2 * deltaScale), hn::Mul(dc, hn::Set(d, 0.5)));
}

// Sets up a disc for each lane of c = p + iq that seems to lie in the main cardioid or the large
// bulb (the bound decides later): the centre a = (ax, ay), |a| and |b| (b = a^2 + c) and the
// magnitudes k0 .. k3 of the coefficients of F^2(a + u) - a, all raised to upper bounds, and in
// rho an upper bound on the radius for Newton's method to start from. Lanes elsewhere get no
// disc (k1 = 2). Returns whether any lane may have one.
HWY_INLINE bool discCoefficients(D d, V p, V q, V &ax, V &ay, V &na, V &nb, V &k0, V &k1, V &k2,
                                 V &k3, V &rho) {
    const V one = hn::Set(d, 1.0), half = hn::Set(d, 0.5), four = hn::Set(d, 4.0);
    const V pc = hn::Sub(p, hn::Set(d, 0.25));
    const V pq2 = hn::MulAdd(pc, pc, hn::Mul(q, q));
    const auto cardioid =
        hn::Lt(hn::Mul(pq2, hn::Add(pq2, pc)), hn::Mul(hn::Mul(q, q), hn::Set(d, 0.25)));
    const V p1 = hn::Add(p, one);
    const auto either =
        hn::Or(cardioid, hn::Lt(hn::MulAdd(p1, p1, hn::Mul(q, q)), hn::Set(d, 0.0625)));
    k1 = hn::Set(d, 2.0);
    if (hn::AllFalse(d, either)) return false;
    // a = (1 - s) / 2 with s = sqrt(1 - 4c) (the fixed point), or (-1 + s) / 2 with
    // s = sqrt(-3 - 4c) (a point of the 2-cycle).
    const V wx = hn::NegMulAdd(four, p, hn::IfThenElse(cardioid, one, hn::Set(d, -3.0)));
    const V wy = hn::Mul(q, hn::Set(d, -4.0));
    const V wm = hypotOf(wx, wy);
    const V sr = hn::Sqrt(hn::Max(hn::Mul(hn::Add(wm, wx), half), hn::Zero(d)));
    const V si = hn::CopySign(hn::Sqrt(hn::Max(hn::Mul(hn::Sub(wm, wx), half), hn::Zero(d))), wy);
    ax = hn::Mul(hn::IfThenElse(cardioid, hn::Sub(one, sr), hn::Sub(sr, one)), half);
    ay = hn::Mul(hn::IfThenElse(cardioid, hn::Neg(si), si), half);
    const V bx = hn::Add(hn::NegMulAdd(ay, ay, hn::Mul(ax, ax)), p);
    const V by = hn::MulAdd(hn::Add(ax, ax), ay, q);
    const V t0x = hn::Sub(hn::Add(hn::NegMulAdd(by, by, hn::Mul(bx, bx)), p), ax);
    const V t0y = hn::Sub(hn::MulAdd(hn::Add(bx, bx), by, q), ay);
    const V ma = hypotOf(ax, ay), mb = hypotOf(bx, by);
    na = padded(d, ma);
    nb = padded(d, mb);
    k0 = padded(d, hypotOf(t0x, t0y));
    k1 = hn::IfThenElse(either, padded(d, hn::Mul(hn::Mul(four, ma), mb)), k1);
    k2 =
        padded(d, hypotOf(hn::MulAdd(four, hn::NegMulAdd(ay, ay, hn::Mul(ax, ax)), hn::Add(bx, bx)),
                          hn::MulAdd(hn::Set(d, 8.0), hn::Mul(ax, ay), hn::Add(by, by))));
    k3 = padded(d, hn::Mul(four, ma));
    // The radius's polynomial g rho - (k2 rho^2 + k3 rho^3 + rho^4), g = 1 - k1, is negative
    // beyond g / k2, beyond sqrt(g / k3) and beyond 1 (as g <= 1).
    const V g = hn::Sub(one, k1);
    rho = hn::Min(one, hn::Min(hn::Div(g, k2), hn::Sqrt(hn::Div(g, k3))));
    rho = hn::IfThenElse(hn::Gt(g, hn::Zero(d)), rho, hn::Zero(d));
    return true;
}

// One step of Newton's method towards the largest rho with
// h(rho) = k0 + (k1 - 1) rho + k2 rho^2 + k3 rho^3 + rho^4 <= 0. From the right of that root it
// stays there and closes in (h is convex).
HWY_INLINE void discNewton(D d, V k0, V k1, V k2, V k3, V &rho) {
    const V k1m = hn::Sub(k1, hn::Set(d, 1.0));
    const V h = hn::MulAdd(rho, hn::MulAdd(rho, hn::MulAdd(rho, hn::Add(k3, rho), k2), k1m), k0);
    const V dh =
        hn::MulAdd(rho,
                   hn::MulAdd(rho, hn::MulAdd(rho, hn::Set(d, 4.0), hn::Mul(k3, hn::Set(d, 3.0))),
                              hn::Add(k2, k2)),
                   k1m);
    rho = hn::Max(hn::Sub(rho, hn::Div(h, dh)), hn::Zero(d));
}

// The disc's radius squared, rounded down, where the bound (taken upward) shows that F^2 maps
// D(a, rho) into itself and that F(D) stays within |z| <= m1 <= discLimit; -1 elsewhere.
HWY_INLINE V discVerified(D d, V p, V q, V na, V nb, V k0, V k1, V k2, V k3, V rho) {
    rho = hn::Mul(rho, hn::Set(d, 1 - 0x1p-10)); // just inside the root that Newton approaches
    const V dc = deltaOfC(d, p, q);
    const V m0 = hn::Mul(hn::Add(na, rho), hn::Set(d, up50));
    const V dm0 = hn::Mul(deltaOf(d, m0, dc), hn::Set(d, up40));
    const V m1 =
        hn::Mul(hn::Add(hn::MulAdd(rho, hn::Add(hn::Add(na, na), rho), nb), dm0), hn::Set(d, up50));
    const V image = hn::Mul(
        hn::Add(hn::MulAdd(rho, hn::MulAdd(rho, hn::MulAdd(rho, hn::Add(k3, rho), k2), k1), k0),
                hn::MulAdd(hn::Add(m1, m1), dm0, deltaOf(d, m1, dc))),
        hn::Set(d, up40));
    const V limit = hn::Set(d, discLimit);
    // |p|, |q| <= 2 and |a| <= 2 keep the coefficients' double errors within coefMargin.
    const auto small = hn::And(hn::Le(hn::Max(hn::Abs(p), hn::Abs(q)), hn::Set(d, 2.0)),
                               hn::Le(na, hn::Set(d, 2.0)));
    const auto ok = hn::And(hn::And(small, hn::Gt(rho, hn::Zero(d))),
                            hn::And(hn::Le(image, rho), hn::Le(hn::Max(m0, m1), limit)));
    return hn::IfThenElse(ok, hn::Mul(hn::Mul(rho, rho), hn::Set(d, 1 - 0x1p-50)),
                          hn::Set(d, -1.0));
}

// The lanes whose iterate lies in their bulb disc D(a, rho), rho2 being rho^2 rounded down.
HWY_INLINE hn::Mask<D> inBulbDisc(D d, V x, V y, V ax, V ay, V rho2) {
    const V dx = hn::Sub(x, ax), dy = hn::Sub(y, ay);
    return hn::Le(hn::Mul(hn::MulAdd(dx, dx, hn::Mul(dy, dy)), hn::Set(d, up50)), rho2);
}

// Ends the lanes of `trapped` that still iterate: they never escape, so their count is 256.
// Returns whether any lane of the group still iterates.
HWY_INLINE bool finishTrapped(D d, hn::Mask<D> trapped, V &x, V &y, V &r, V &p, V &q, V &cb, V &n) {
    return park(d, hn::And(trapped, hn::Eq(n, hn::Zero(d))), 256.0, x, y, r, p, q, cb, n);
}

// Ends the lanes whose iterate lies in their bulb disc. Returns whether any lane of the
// group still iterates.
HWY_INLINE bool trapInBulbDiscs(D d, V ax, V ay, V rho2, V &x, V &y, V &r, V &p, V &q, V &cb,
                                V &n) {
    const auto in = inBulbDisc(d, x, y, ax, ay, rho2);
    if (HWY_LIKELY(hn::AllFalse(d, in))) return !hn::AllTrue(d, hn::Ne(n, hn::Zero(d)));
    return finishTrapped(d, in, x, y, r, p, q, cb, n);
}

// a[0] .. a[m - 1] as doubles in the first m lanes, 0 in the rest.
HWY_INLINE V loadLanes(D d, const float *a, size_t m) {
    const DF df;
    float b[maxDoubleLanes] = {};
    for (size_t j = 0; j < m; ++j) b[j] = a[j];
    return hn::PromoteTo(d, hn::LoadU(df, b));
}

// Three groups of lanes at a time (a, b, c), so that one group's long chain of dependent
// operations overlaps the others'; three hide the latency of a step on the machines we measured,
// more only add spills.
constexpr int groupsAtOnce = 3;
static_assert(groupsAtOnce * maxDoubleLanes <= escapeRowPadding, "row padding is too small");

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
        // Discs from c alone; an orbit that starts in one (z = 0) needs no step at all.
        V axa = zero, aya = zero, naa = zero, nba = zero, k0a = zero, k1a = zero, k2a = zero;
        V axb = zero, ayb = zero, nab = zero, nbb = zero, k0b = zero, k1b = zero, k2b = zero;
        V axc = zero, ayc = zero, nac = zero, nbc = zero, k0c = zero, k1c = zero, k2c = zero;
        V k3a = zero, k3b = zero, k3c = zero, bra = zero, brb = zero, brc = zero;
        V sa = zero, sb = zero, sc = zero; // the discs' radii squared, -1 for none
        const bool discs =
            exits && (discCoefficients(d, pa, qa, axa, aya, naa, nba, k0a, k1a, k2a, k3a, bra) |
                      discCoefficients(d, pb, qb, axb, ayb, nab, nbb, k0b, k1b, k2b, k3b, brb) |
                      discCoefficients(d, pc, qc, axc, ayc, nac, nbc, k0c, k1c, k2c, k3c, brc));
        if (discs) {
            for (int t = 0; t < discNewtonSteps; ++t) { // three chains, side by side
                discNewton(d, k0a, k1a, k2a, k3a, bra);
                discNewton(d, k0b, k1b, k2b, k3b, brb);
                discNewton(d, k0c, k1c, k2c, k3c, brc);
            }
            sa = discVerified(d, pa, qa, naa, nba, k0a, k1a, k2a, k3a, bra);
            sb = discVerified(d, pb, qb, nab, nbb, k0b, k1b, k2b, k3b, brb);
            sc = discVerified(d, pc, qc, nac, nbc, k0c, k1c, k2c, k3c, brc);
        }
        // Ends the lanes whose iterate lies in their bulb disc; whether any lane still iterates.
        auto trapInDiscs = [&]() __attribute__((always_inline)) {
            return trapInBulbDiscs(d, axa, aya, sa, xa, ya, ra, pa, qa, ba, na) |
                   trapInBulbDiscs(d, axb, ayb, sb, xb, yb, rb, pb, qb, bb, nb) |
                   trapInBulbDiscs(d, axc, ayc, sc, xc, yc, rc, pc, qc, bc, nc);
        };
        bool going = !discs || trapInDiscs();
        // After iteration i: the lanes that escaped get their count and, every fourth step, those
        // in their bulb disc get 256. Returns whether any lane still iterates.
        auto afterStep = [&](int i, bool going) __attribute__((always_inline)) {
            if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Ge(hn::Max(hn::Max(ra, rb), rc), low)))) {
                going = settle(d, low, high, xa, ya, ra, pa, qa, ba, na, i);
                going = settle(d, low, high, xb, yb, rb, pb, qb, bb, nb, i) || going;
                going = settle(d, low, high, xc, yc, rc, pc, qc, bc, nc, i) || going;
            }
            if (discs && (i & 3) == 3) going = trapInDiscs();
            return going;
        };
        int i = 0, gap = windowGap, misses = 0;
        while (going && i < 256) {
            // Plain steps up to the next trap window (or to the end).
            int end = 256;
            if (exits) end = i < exitsFrom ? exitsFrom : i + gap;
            for (; going && i < std::min(end, 256); ++i) {
                step(d, scale2, xa, ya, ra, pa, qa, ba);
                step(d, scale2, xb, yb, rb, pb, qb, bb);
                step(d, scale2, xc, yc, rc, pc, qc, bc);
                going = afterStep(i, going);
            }
            if (!going || i >= 256) break;
            // Lanes with a bulb disc need no window: their orbit meets the same cycle there.
            if (discs) {
                const auto bare = hn::Or(hn::Or(hn::And(hn::Lt(sa, zero), hn::Eq(na, zero)),
                                                hn::And(hn::Lt(sb, zero), hn::Eq(nb, zero))),
                                         hn::And(hn::Lt(sc, zero), hn::Eq(nc, zero)));
                if (hn::AllFalse(d, bare)) {
                    gap = 256;
                    continue;
                }
            }
            // A trap window: discs around the iterates of now, carried along their orbits.
            bool trappedAny = false;
            const V xa0 = xa, ya0 = ya, xb0 = xb, yb0 = yb, xc0 = xc, yc0 = yc;
            const V dca = deltaOfC(d, pa, qa), dcb = deltaOfC(d, pb, qb), dcc = deltaOfC(d, pc, qc);
            V rho0a = zero, rho0b = zero, rho0c = zero, rhoa = zero, rhob = zero, rhoc = zero;
            V ma = zero, mb = zero, mc = zero;
            for (int j = 1, last = std::min(i + windowLength, 256); going && i < last; ++i, ++j) {
                const V awa = absOf(d, ra), awb = absOf(d, rb), awc = absOf(d, rc);
                step(d, scale2, xa, ya, ra, pa, qa, ba);
                step(d, scale2, xb, yb, rb, pb, qb, bb);
                step(d, scale2, xc, yc, rc, pc, qc, bc);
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
            if (misses >= windowMisses || hn::AllFalse(d, shrank)) gap = 256;
        }
        steps += uint64_t(i) * groupsAtOnce * n;
        storeCounts(d, na, out + row);
        storeCounts(d, nb, out + row + n);
        storeCounts(d, nc, out + row + 2 * n);
    }
    laneStepCount.fetch_add(steps, std::memory_order_relaxed);
}

// The trap test alone, for the tests: for each lane, a disc of radius rho0 around (x, y) carried
// along the orbit of c = p + iq for up to `steps` steps. trapped[i] is the first step after which
// the disc lies in the first one (or the iterate is the first one again), 0 if none; the orbit's
// escapes are not looked at.
void TrapBatch(const float *x, const float *y, const float *p, const float *q, size_t count,
               double rho0, int steps, int *trapped) {
    const D d;
    const size_t n = hn::Lanes(d);
    const V scale2 = scale2Of(d);
    double found[maxDoubleLanes];
    for (size_t i = 0; i < count; i += n) {
        const size_t m = count - i < n ? count - i : n;
        auto load = [&](const float *a) { return loadLanes(d, a + i, m); };
        V vx = load(x), vy = load(y);
        const V vp = load(p), vq = load(q), x0 = vx, y0 = vy, r0 = hn::Set(d, rho0);
        const V cb = boundOf(d, vp, vq);
        const V dc = deltaOfC(d, vp, vq);
        V r = hn::MulAdd(vx, vx, hn::Mul(vy, vy)), rho = r0, mmax = hn::Zero(d);
        V first = hn::Zero(d);
        for (int s = 1; s <= steps; ++s) {
            const V aw = absOf(d, r);
            step(d, scale2, vx, vy, r, vp, vq, cb);
            carryDisc(d, aw, dc, rho, mmax);
            const auto t = closedDiscs(d, vx, vy, x0, y0, rho, mmax, r0);
            first = hn::IfThenElse(hn::AndNot(hn::Ne(first, hn::Zero(d)), t), hn::Set(d, double(s)),
                                   first);
        }
        hn::StoreU(first, d, found);
        for (size_t j = 0; j < m; ++j) trapped[i + j] = int(found[j]);
    }
}

// The bulb discs alone, for the tests: for each c = p + iq, the disc's centre and its radius
// squared (rounded down; negative for no disc).
void BulbDiscBatch(const float *p, const float *q, size_t count, double *ax, double *ay,
                   double *rho2) {
    const D d;
    const size_t n = hn::Lanes(d);
    double bx[maxDoubleLanes], by[maxDoubleLanes], br[maxDoubleLanes];
    for (size_t i = 0; i < count; i += n) {
        const size_t m = count - i < n ? count - i : n;
        const V vp = loadLanes(d, p + i, m), vq = loadLanes(d, q + i, m), zero = hn::Zero(d);
        V cx = zero, cy = zero, na = zero, nb = zero, k0 = zero, k1 = zero, k2 = zero, k3 = zero;
        V rho = zero, s = hn::Set(d, -1.0);
        if (discCoefficients(d, vp, vq, cx, cy, na, nb, k0, k1, k2, k3, rho)) {
            for (int t = 0; t < discNewtonSteps; ++t) discNewton(d, k0, k1, k2, k3, rho);
            s = discVerified(d, vp, vq, na, nb, k0, k1, k2, k3, rho);
        }
        hn::StoreU(cx, d, bx);
        hn::StoreU(cy, d, by);
        hn::StoreU(s, d, br);
        for (size_t j = 0; j < m; ++j) ax[i + j] = bx[j], ay[i + j] = by[j], rho2[i + j] = br[j];
    }
}

void StepBatch(const float *xt, const float *yt, const float *p, const float *q, size_t count,
               float *x, float *y, uint8_t *escaped) {
    const D d;
    const DF df;
    const size_t n = hn::Lanes(d);
    const V scale2 = scale2Of(d), low = lowOf(d), high = highOf(d);
    float bx[maxDoubleLanes], by[maxDoubleLanes];
    double be[maxDoubleLanes];
    for (size_t i = 0; i < count; i += n) {
        const size_t m = count - i < n ? count - i : n;
        auto load = [&](const float *a) { return loadLanes(d, a + i, m); };
        V vx = load(xt), vy = load(yt);
        const V vp = load(p), vq = load(q);
        V r = hn::MulAdd(vx, vx, hn::Mul(vy, vy));
        step(d, scale2, vx, vy, r, vp, vq, boundOf(d, vp, vq));
        hn::StoreU(hn::DemoteTo(df, vx), df, bx);
        hn::StoreU(hn::DemoteTo(df, vy), df, by);
        hn::StoreU(hn::VecFromMask(d, escapedOf(d, low, high, vx, vy, r)), d, be);
        for (size_t j = 0; j < m; ++j) {
            x[i + j] = bx[j];
            y[i + j] = by[j];
            escaped[i + j] = be[j] != 0;
        }
    }
}

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
// Our own dispatch on the CPU's features, rather than Highway's: its library's start-up
// calibrates timers for several milliseconds, a large part of a scripted run. A target runs where
// the CPU has every feature that Highway compiles it with.
#if HWY_ARCH_ARM_A64
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace {

using ColumnsFn = void (*)(float, const float *, int, uint8_t *);
using StepsFn = void (*)(const float *, const float *, const float *, const float *, size_t,
                         float *, float *, uint8_t *);
using TrapsFn = void (*)(const float *, const float *, const float *, const float *, size_t, double,
                         int, int *);
using DiscsFn = void (*)(const float *, const float *, size_t, double *, double *, double *);

struct Kernel {
    int64_t target;
    bool (*supported)(); // the features Highway compiles the target with
    ColumnsFn columns;
    StepsFn steps;
    TrapsFn traps;
    DiscsFn discs;
};

bool always() { return true; }
#if HWY_ARCH_X86
[[maybe_unused]] bool hasSsse3() { return __builtin_cpu_supports("ssse3"); }
[[maybe_unused]] bool hasSse4() {
    return hasSsse3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}
[[maybe_unused]] bool hasAvx2() {
    return hasSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
}
[[maybe_unused]] bool hasAvx3() {
    return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
#elif HWY_ARCH_ARM_A64
// Advanced SIMD is part of every arm64 CPU; Highway's NEON target also uses the AES extension.
[[maybe_unused]] bool hasNeon() { return getauxval(AT_HWCAP) & HWCAP_AES; }
[[maybe_unused]] bool hasSve() { return getauxval(AT_HWCAP) & HWCAP_SVE; }
[[maybe_unused]] bool hasSve2() {
    const unsigned long hw2 = getauxval(AT_HWCAP2);
    return hasSve() && (hw2 & HWCAP2_SVE2) && (hw2 & HWCAP2_SVEAES);
}
// The SVE vector length in bytes, from the kernel (no SVE instruction needed to ask).
[[maybe_unused]] int sveBytes() {
    const int vl = prctl(PR_SVE_GET_VL);
    return vl < 0 ? 0 : vl & PR_SVE_VL_LEN_MASK;
}
// The targets specialised for one vector length.
[[maybe_unused]] bool hasSve256() { return hasSve() && sveBytes() == 32; }
[[maybe_unused]] bool hasSve2At128() { return hasSve2() && sveBytes() == 16; }
#endif

#define MANDEX_KERNEL(T, has)                                                                      \
    {                                                                                              \
        HWY_##T, has, mandex_escape::N_##T::ColumnCounts, mandex_escape::N_##T::StepBatch,         \
            mandex_escape::N_##T::TrapBatch, mandex_escape::N_##T::BulbDiscBatch                   \
    }
// Best first.
const Kernel kernels[] = {
#if HWY_ARCH_X86
#if HWY_TARGETS & HWY_AVX3
    MANDEX_KERNEL(AVX3, hasAvx3),
#endif
#if HWY_TARGETS & HWY_AVX2
    MANDEX_KERNEL(AVX2, hasAvx2),
#endif
#if HWY_TARGETS & HWY_SSE4
    MANDEX_KERNEL(SSE4, hasSse4),
#endif
#if HWY_TARGETS & HWY_SSSE3
    MANDEX_KERNEL(SSSE3, hasSsse3),
#endif
#elif HWY_ARCH_ARM_A64
#if HWY_TARGETS & HWY_SVE2_128
    MANDEX_KERNEL(SVE2_128, hasSve2At128),
#endif
#if HWY_TARGETS & HWY_SVE_256
    MANDEX_KERNEL(SVE_256, hasSve256),
#endif
#if HWY_TARGETS & HWY_SVE2
    MANDEX_KERNEL(SVE2, hasSve2),
#endif
#if HWY_TARGETS & HWY_SVE
    MANDEX_KERNEL(SVE, hasSve),
#endif
#if HWY_TARGETS & HWY_NEON
    MANDEX_KERNEL(NEON, hasNeon),
#endif
#endif
#if HWY_TARGETS & HWY_EMU128
    MANDEX_KERNEL(EMU128, always),
#endif
#if HWY_TARGETS & HWY_SCALAR
    MANDEX_KERNEL(SCALAR, always),
#endif
};
#undef MANDEX_KERNEL

const Kernel *best() {
#if HWY_ARCH_X86
    __builtin_cpu_init(); // we may run before libgcc's own constructor has filled in the features
#endif
    for (const Kernel &k : kernels)
        if (k.supported()) return &k;
    return &kernels[std::size(kernels) - 1];
}

const Kernel *chosen = best(); // the kernel in use

} // namespace

void columnCounts(float p, const float *q, int rows, uint8_t *out) {
    chosen->columns(p, q, rows, out);
}

void stepBatch(const float *xt, const float *yt, const float *p, const float *q, size_t n, float *x,
               float *y, uint8_t *escaped) {
    chosen->steps(xt, yt, p, q, n, x, y, escaped);
}

void trapBatch(const float *x, const float *y, const float *p, const float *q, size_t n,
               double rho0, int steps, int *trapped) {
    chosen->traps(x, y, p, q, n, rho0, steps, trapped);
}

void bulbDiscBatch(const float *p, const float *q, size_t n, double *ax, double *ay, double *rho2) {
    chosen->discs(p, q, n, ax, ay, rho2);
}

void widenExactMargin(double factor) { marginScale = factor; }

void useEarlyExits(bool on) { earlyExits = on; }

uint64_t laneSteps() { return laneStepCount.load(std::memory_order_relaxed); }

uint64_t exactFallbacks() { return fallbackCount.load(std::memory_order_relaxed); }

std::vector<int64_t> simdTargets() {
    std::vector<int64_t> all;
    for (const Kernel &k : kernels)
        if (k.supported()) all.push_back(k.target);
    return all;
}

std::string simdTargetName() { return hwy::TargetName(chosen->target); }

void useSimdTarget(int64_t target) {
    chosen = best();
    for (const Kernel &k : kernels)
        if (k.target == target && k.supported()) chosen = &k;
}
#endif
