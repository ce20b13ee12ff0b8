// Trap discs, compiled once per SIMD target: the bound on one rounded step, and a disc around an
// iterate carried along its orbit with a bound on every rounding; when it comes back inside itself,
// or the iterate repeats exactly, the orbit never escapes. The cells (cell_proofs-inl.h) carry
// the same bound along an orbit in doubles; trapBatch tests it alone.
//
// Exact cycles: the stored iterate (x, y) determines the next one and its r (with +0 and -0
// alike: a zero's sign never reaches a square or a nonzero value, see double_step-inl.h). If the
// iterate equals an earlier one w_0 of the same orbit, the orbit repeats the iterates in between,
// all of which had r < 100, for ever.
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
// A closing after k steps proves cycles of any period dividing k.
#if defined(MANDEX_RENDER_TRAP_WINDOWS_INL_H_) == defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_TRAP_WINDOWS_INL_H_
#undef MANDEX_RENDER_TRAP_WINDOWS_INL_H_
#else
#define MANDEX_RENDER_TRAP_WINDOWS_INL_H_
#endif

#include "double_step-inl.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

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

// The disc's radius carried from D_j to D_j+1 along the lane's own orbit, aw being |w_j|; mmax
// keeps the largest m_j = |w_j| + rho_j so far. dc is deltaOfC(p, q).
HWY_INLINE void carryDisc(D d, V aw, V dc, V &rho, V &mmax) {
    const V m = hn::Add(aw, rho); // |z| <= m on D_j, up to a rounding
    mmax = hn::Max(mmax, m);
    // rho_j+1 = rho_j (2 |w_j| + rho_j) + 2 delta(m_j), 2 delta = 4 deltaScale m^2 + dc
    const V delta2 = hn::MulAdd(hn::Mul(m, m), hn::Set(d, 4 * deltaScale * up50), dc);
    rho = hn::Mul(hn::MulAdd(rho, hn::Add(hn::Add(aw, aw), rho), delta2), hn::Set(d, up40));
}

// The lanes whose disc D(w, rho) lies inside D(w0, rho0): |w - w0| + rho <= rho0, that is the
// room left, rho0 - rho (rounded down), is positive and its square is at least |w - w0|^2
// (rounded up).
HWY_INLINE hn::Mask<D> discInside(D d, V x, V y, V x0, V y0, V rho, V rho0) {
    const V dx = hn::Sub(x, x0), dy = hn::Sub(y, y0);
    const V room = hn::NegMulAdd(rho, hn::Set(d, up50), hn::Mul(rho0, hn::Set(d, 1 - 0x1p-50)));
    const V dist2 = hn::Mul(hn::MulAdd(dx, dx, hn::Mul(dy, dy)), hn::Set(d, up50));
    return hn::And(hn::Gt(room, hn::Zero(d)),
                   hn::Le(dist2, hn::Mul(hn::Mul(room, room), hn::Set(d, 1 - 0x1p-50))));
}

// The lanes whose disc D_j, around the iterate (x, y) of now, lies inside D_0 = D(x0 y0, rho0)
// while every disc before it kept |z| <= discLimit, or whose iterate is w_0 again.
HWY_INLINE hn::Mask<D> closedDiscs(D d, V x, V y, V x0, V y0, V rho, V mmax, V rho0) {
    const auto kept = hn::Le(hn::Mul(mmax, hn::Set(d, up50)), hn::Set(d, discLimit));
    return hn::Or(hn::And(discInside(d, x, y, x0, y0, rho, rho0), kept),
                  hn::And(hn::Eq(x, x0), hn::Eq(y, y0)));
}

// Ends the lanes of `trapped` that still iterate: they never escape, so their count is 256.
// Returns whether any lane of the group still iterates.
HWY_INLINE bool finishTrapped(D d, hn::Mask<D> trapped, V &x, V &y, V &r, V &p, V &q, V &cb, V &n) {
    return park(d, hn::And(trapped, hn::Eq(n, hn::Zero(d))), double(iterationLimit), x, y, r, p, q,
                cb, n);
}

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#endif // once per SIMD target
