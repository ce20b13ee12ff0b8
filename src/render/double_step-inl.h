// One exact step of z <- z^2 + c in SIMD lanes of doubles, compiled once per SIMD target: the
// step, its fallback to extended arithmetic, the escape test, and parking the lanes that are done.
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
// The next iterate does not wait for its conversions back from float: it is a value t made from s's
// bits alone, 2^28 added to them and the low 29 cleared, which rounds |s| to 24 significant bits,
// half up, within s's binade (a carry out of the significand moves to the next binade, as it
// should; the sign bit is never reached, since |s| is far from overflow). Where both ends round to
// the same float, t is that float. For |s| at or above the smallest normal float 2^-126 the floats
// near s are its 24-bit values, and s is no tie between two of them: e is at least 2^-50 |s| (|s|
// <= rt + |c|), some four times s's last bit, so the double s - e and s + e lie on either side of
// s, and a tie between them would round them apart. Below 2^-126 the floats are coarser than 24
// bits, and t would be wrong: there the ends never agree, because e is at least 2^-125 in every
// lane with c != 0 (boundOf adds it), so that s - e <= -2^-126 and s + e >= 2^-126 round to floats
// of opposite signs and the step is redone. e is 0 only where c = 0 and z = 0 (a parked lane, or
// the pixel at the origin), and there s and t are 0. Elsewhere the added 2^-125 can only make a
// step be redone where |s| is below about 2^-100, which does not occur in practice either. So the
// chain of dependent operations from one iterate to the next is the products, the sums and two
// integer operations; the conversions and the comparison run beside it, decided by a branch that is
// all but always taken the same way.
// r decides only the escape test r >= 100 on the stored float. The floats next to 100 are
// 100 - 2^-17 and 100; values from M = 100 - 2^-18 (the midpoint, which ties to the even 100)
// upward store as 100 or more, so the test is "exact r >= M". The double r is within
// 2^-53 * 128 of exact here; outside a band of 2^-40 around M the double decides, inside it the
// lane's r is recomputed in extended arithmetic.
// A lane that has escaped is parked at z = c = 0, where it stays exactly 0 without escaping, so
// the loop needs no masks.
#if defined(MANDEX_RENDER_DOUBLE_STEP_INL_H_) == defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_DOUBLE_STEP_INL_H_
#undef MANDEX_RENDER_DOUBLE_STEP_INL_H_
#else
#define MANDEX_RENDER_DOUBLE_STEP_INL_H_
#endif

#include <hwy/highway.h>

#include "escape.h"
#include "escape_shared.h"
#include "exact_step.h"
#include "wasm_f64-inl.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DF = hn::Rebind<float, D>;
using V = hn::Vec<D>;
static_assert(HWY_MAX_BYTES / sizeof(double) <= maxDoubleLanes, "lane buffers are too small");

constexpr double errorScale = 0x1p-50;      // e = errorScale * (2 rt + |c|) + subnormalFloor
constexpr double escapeBand = 0x1p-40;      // the double decides r outside this band
constexpr double subnormalFloor = 0x1p-125; // e's least value where c != 0
// Exact r from here up stores as 100 or more (the midpoint below 100 ties to it).
constexpr double escapeBoundary = escapeThreshold - 0x1p-18;

// A group of lanes is consecutive rows of one column. Its state is kept in separate variables,
// never in a struct or an array: SVE's vectors are sizeless and cannot be members of either.
// A struct of references to those variables can be, made afresh for each inlined call: the
// references are then the variables themselves.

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
        br[i] = stepR(float(bx[i]), float(by[i])) < escapeThreshold ? 0.0 : 200.0;
    fallbackCount.fetch_add(hn::Lanes(d), std::memory_order_relaxed);
    return hn::LoadU(d, br);
}

// errorScale * max(|p|, |q|): the part of the error bound that c contributes, and the floor of
// 2^-125 that keeps the steps' floats of their bits away from subnormal values (0 where c = 0).
HWY_INLINE V boundOf(D d, V p, V q) {
    const V m = hn::Max(hn::Abs(p), hn::Abs(q));
    const V floor = hn::IfThenElseZero(hn::Gt(m, hn::Zero(d)), hn::Set(d, subnormalFloor));
    return hn::MulAdd(m, hn::Set(d, errorScale * marginScale), floor);
}

// The constants of the steps, set once and passed in registers: the error bound's factor on rt,
// and the band around the escape boundary.
HWY_INLINE V scale2Of(D d) { return hn::Set(d, 2 * errorScale * marginScale); }
HWY_INLINE V lowOf(D d) { return hn::Set(d, escapeBoundary - escapeBand * marginScale); }
HWY_INLINE V highOf(D d) { return hn::Set(d, escapeBoundary + escapeBand * marginScale); }

// s rounded to 24 significant bits, half up, by its bits: the float where both ends round to one
// (see the top of this file).
HWY_INLINE V floatOfBits(D d, V s) {
    const hn::RebindToUnsigned<D> du;
    const auto bits = hn::Add(hn::BitCast(du, s), hn::Set(du, uint64_t{1} << 28));
    return hn::BitCast(d, hn::And(bits, hn::Set(du, ~((uint64_t{1} << 29) - 1))));
}

// One iteration: x and y become the stored floats of the next iterate (as doubles) and r, which
// holds the previous iterate's x*x + y*y, the new one. cb is boundOf(p, q).
HWY_INLINE void step(D d, V scale2, V &x, V &y, V &r, V p, V q, V cb) {
    const V sx = hn::NegMulAdd(y, y, hn::MulAdd(x, x, p)); // (xx + p) - yy: see the bound above
    const V sy = hn::MulAdd(hn::Add(x, x), y, q);
    const V e = hn::MulAdd(r, scale2, cb);
    const DF df;
    const auto sure =
        hn::And(hn::Eq(hn::DemoteTo(df, hn::Sub(sx, e)), hn::DemoteTo(df, hn::Add(sx, e))),
                hn::Eq(hn::DemoteTo(df, hn::Sub(sy, e)), hn::DemoteTo(df, hn::Add(sy, e))));
    if (HWY_LIKELY(hn::AllTrue(df, sure))) {
        x = floatOfBits(d, sx);
        y = floatOfBits(d, sy);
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

// Parks the lanes of `done` at z = c = 0, where the steps leave them and they never escape.
HWY_INLINE void parkLanes(hn::Mask<D> done, V &x, V &y, V &r, V &p, V &q, V &cb) {
    x = hn::IfThenZeroElse(done, x);
    y = hn::IfThenZeroElse(done, y);
    r = hn::IfThenZeroElse(done, r);
    p = hn::IfThenZeroElse(done, p);
    q = hn::IfThenZeroElse(done, q);
    cb = hn::IfThenZeroElse(done, cb);
}

// Gives the lanes of `done` their count and parks them. Returns whether any lane of the group
// still iterates (has no count).
HWY_INLINE bool park(D d, hn::Mask<D> done, double count, V &x, V &y, V &r, V &p, V &q, V &cb,
                     V &n) {
    n = hn::IfThenElse(done, hn::Set(d, count), n);
    parkLanes(done, x, y, r, p, q, cb);
    return !hn::AllTrue(d, hn::Ne(n, hn::Zero(d)));
}

// After iteration i (counted from 0), when some lane's r may have reached 100: records the
// count n of the lanes that escaped and parks them. Returns whether any lane still iterates.
HWY_INLINE bool settle(D d, V low, V high, V &x, V &y, V &r, V &p, V &q, V &cb, V &n, int i) {
    return park(d, escapedOf(d, low, high, x, y, r), double(i + 1), x, y, r, p, q, cb, n);
}

// (count - 1) of a group's lanes; lanes with no count made all 256 iterations. The counts are small
// whole numbers, exact as floats: converted through floats, as every target can (the page's too),
// and saturated to bytes (a lane without a pixel, -1, stores 0).
HWY_INLINE void storeCounts(D d, V n, uint8_t *out) {
    const DF df;
    const hn::Rebind<int32_t, DF> di;
    const hn::Rebind<uint8_t, DF> du8;
    const V counts = hn::IfThenElse(hn::Eq(n, hn::Zero(d)), hn::Set(d, double(iterationLimit)), n);
    const auto whole = hn::ConvertTo(di, hn::DemoteTo(df, hn::Sub(counts, hn::Set(d, 1.0))));
    hn::StoreU(hn::DemoteTo(du8, whole), du8, out);
}

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#endif // once per SIMD target
