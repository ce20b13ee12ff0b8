// The kernel's code run on batches of independent inputs, compiled once per SIMD target: one
// step, the trap test, the bulb discs and the cell proofs, each alone, for the tests and the
// benchmark.
#if defined(MANDEX_RENDER_ESCAPE_BATCHES_INL_H_) ==                                                \
    defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_ESCAPE_BATCHES_INL_H_
#undef MANDEX_RENDER_ESCAPE_BATCHES_INL_H_
#else
#define MANDEX_RENDER_ESCAPE_BATCHES_INL_H_
#endif

#include "bulb_discs-inl.h"
#include "cell_proofs-inl.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

// a[0] .. a[m - 1] as doubles in the first m lanes, 0 in the rest.
HWY_INLINE V loadLanes(D d, const float *a, size_t m) {
    const DF df;
    float b[maxDoubleLanes] = {};
    for (size_t j = 0; j < m; ++j) b[j] = a[j];
    return hn::PromoteTo(d, hn::LoadU(df, b));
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

// The cell proofs alone, for the tests: for each cell (the c with p[i] and a q in
// [qlo[i], qhi[i]]), whether every one provably never escapes, and else the cell's disc (radius
// squared rho2, negative for none).
void CellBatch(const float *p, const float *qlo, const float *qhi, size_t count, uint8_t *proved,
               double *ax, double *ay, double *rho2) {
    const D d;
    const size_t n = hn::Lanes(d);
    double bp[maxDoubleLanes], bx[maxDoubleLanes], by[maxDoubleLanes], bs[maxDoubleLanes];
    for (size_t i = 0; i < count; i += n) {
        const size_t m = count - i < n ? count - i : n;
        auto proven = hn::Ne(hn::Zero(d), hn::Zero(d));
        V cx = hn::Zero(d), cy = cx, s = cx, reach = cx;
        const V lanes = hn::Set(d, double(m)), index = hn::Iota(d, 0.0);
        proveCells(d, loadLanes(d, p + i, m), loadLanes(d, qlo + i, m), loadLanes(d, qhi + i, m),
                   hn::Lt(index, lanes), true, proven, cx, cy, s, reach);
        hn::StoreU(hn::VecFromMask(d, proven), d, bp);
        hn::StoreU(cx, d, bx);
        hn::StoreU(cy, d, by);
        hn::StoreU(s, d, bs);
        for (size_t j = 0; j < m; ++j) {
            proved[i + j] = bp[j] != 0;
            ax[i + j] = bx[j], ay[i + j] = by[j], rho2[i + j] = bs[j];
        }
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

#endif // once per SIMD target
