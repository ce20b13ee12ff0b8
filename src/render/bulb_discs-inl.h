// The discs of the main cardioid and the large bulb, compiled once per SIMD target: found once
// per pixel from c alone, around the attracting cycle; an orbit that enters one never escapes.
//
// F, f and delta(m) are those of the trap windows (trap_windows-inl.h).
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
// rho. The orbit never escapes when m0 and m1 are at most 9.9 (as for the trap windows).
// The doubles: a is whatever double the formulas give; b, t0 and the coefficients are computed
// from it with |a|, |p|, |q| <= 2 (checked), so every value stays below 64 and each is off by
// less than 2^-42 from the exact expression in a and c (an error of b, at most 2^-48, grows by
// at most |2b| + |4a| <= 21 in t0 and the others); each magnitude is raised by
// k (1 + 2^-40) + 2^-40. The sum of non-negative terms is then raised by 1 + 2^-40 and m0, m1 by
// 1 + 2^-50 for their own roundings, as in the windows' test. rho itself comes from Newton's
// method on the polynomial (any rho would do: only the check above makes a disc), and the
// iterate is tested against rho^2 (1 - 2^-50) with |w - a|^2 raised by 1 + 2^-50.
#if defined(MANDEX_RENDER_BULB_DISCS_INL_H_) == defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_BULB_DISCS_INL_H_
#undef MANDEX_RENDER_BULB_DISCS_INL_H_
#else
#define MANDEX_RENDER_BULB_DISCS_INL_H_
#endif

#include "trap_windows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

// Discs from c alone. In the main cardioid and the large bulb, where most of a view's interior
// lies, a point a of the attracting cycle (the fixed point, or a point of the 2-cycle) is known in
// closed form, and a disc D(a, rho) that F^2 maps into itself is found once per pixel; an orbit
// that lands in it is trapped. The bound is at the top of this file.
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

// Ends the lanes whose iterate lies in their bulb disc. Returns whether any lane of the
// group still iterates.
HWY_INLINE bool trapInBulbDiscs(D d, V ax, V ay, V rho2, V &x, V &y, V &r, V &p, V &q, V &cb,
                                V &n) {
    const auto in = inBulbDisc(d, x, y, ax, ay, rho2);
    if (HWY_LIKELY(hn::AllFalse(d, in))) return !hn::AllTrue(d, hn::Ne(n, hn::Zero(d)));
    return finishTrapped(d, in, x, y, r, p, q, cb, n);
}

// The bulb discs of three groups of lanes at once, their Newton chains side by side: for each
// lane of c = p + iq, the disc's centre (ax, ay) and its radius squared s (-1 for none; the caller
// sets s to -1 first). A group none of whose lanes seems to lie in the cardioid or the bulb is
// left as it is; returns false when that is all three.
HWY_INLINE bool findBulbDiscs(D d, V pa, V qa, V &axa, V &aya, V &sa, V pb, V qb, V &axb, V &ayb,
                              V &sb, V pc, V qc, V &axc, V &ayc, V &sc) {
    const V zero = hn::Zero(d);
    V naa = zero, nba = zero, k0a = zero, k1a = zero, k2a = zero, k3a = zero, rhoa = zero;
    V nab = zero, nbb = zero, k0b = zero, k1b = zero, k2b = zero, k3b = zero, rhob = zero;
    V nac = zero, nbc = zero, k0c = zero, k1c = zero, k2c = zero, k3c = zero, rhoc = zero;
    // One group's disc being found: c, the centre and radius squared, |a| and |b|, the bound's
    // coefficients k0 .. k3, and the radius that Newton's method refines.
    // The verdict on a group none of whose lanes may have a disc would be s = -1 in every lane
    // (and a centre is never looked at where s < 0): its Newton steps and its bound are skipped.
    struct Disc {
        V &p, &q, &ax, &ay, &s;
        V &na, &nb, &k0, &k1, &k2, &k3, &rho;
        bool &may;
    };
    bool maya = false, mayb = false, mayc = false;
    auto each = [&](auto &&f) MANDEX_INLINE_LAMBDA {
        f(Disc{pa, qa, axa, aya, sa, naa, nba, k0a, k1a, k2a, k3a, rhoa, maya});
        f(Disc{pb, qb, axb, ayb, sb, nab, nbb, k0b, k1b, k2b, k3b, rhob, mayb});
        f(Disc{pc, qc, axc, ayc, sc, nac, nbc, k0c, k1c, k2c, k3c, rhoc, mayc});
    };
    each([&](const Disc &t) MANDEX_INLINE_LAMBDA {
        t.may =
            discCoefficients(d, t.p, t.q, t.ax, t.ay, t.na, t.nb, t.k0, t.k1, t.k2, t.k3, t.rho);
    });
    if (!maya && !mayb && !mayc) return false;
    for (int i = 0; i < discNewtonSteps; ++i)
        each([&](const Disc &t) MANDEX_INLINE_LAMBDA {
            if (t.may) discNewton(d, t.k0, t.k1, t.k2, t.k3, t.rho);
        });
    each([&](const Disc &t) MANDEX_INLINE_LAMBDA {
        if (t.may) t.s = discVerified(d, t.p, t.q, t.na, t.nb, t.k0, t.k1, t.k2, t.k3, t.rho);
    });
    return true;
}
} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#endif // once per SIMD target
