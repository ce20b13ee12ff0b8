// Cell proofs, compiled once per SIMD target: a run of rows of one column whose every pixel
// provably never escapes, shown once for the whole run with one orbit in doubles, so that none of
// its pixels needs a step. Where a run cannot be shown whole, a disc around its attracting cycle
// that the step keeps for every pixel of the run may still be found; its pixels' lanes stop as soon
// as their orbit enters it.
// A column's cells (proveColumn) are first runs of 64 rows, split in four where a disc stayed small
// long enough, down to 4 rows; a cell's range of q is that of its rows' stored floats, so the cell
// holds every pixel of its rows.
//
// F_c is the program's rounded step for c = p + iq, f_c(z) = z^2 + c. A cell is the set of c with
// the column's p and a q in [qlo, qhi]; with q0 = (qlo + qhi) / 2 and eps >= max(qhi - q0, q0 -
// qlo), every c of the cell has |c - c0| <= eps for c0 = p + i q0. The reference orbit is w_1 = c0,
// w_j+1 = w_j^2 + c0, computed in doubles (each w_j+1 within 2^-50 (|w_j|^2 + |c0|) of f_c0(w_j)).
// Every pixel's first iterate is F_c(0) = c exactly, within eps of w_1. If a pixel's z_j lies in
// D(w_j, rho_j), with m_j = |w_j| + rho_j >= |z_j|, then
//   |z_j+1 - w_j+1| <= |F_c(z_j) - f_c(z_j)| + |z_j^2 - w_j^2| + |c - c0| + |f_c0(w_j) - w_j+1|
//                   <= delta(m_j) + rho_j (2 |w_j| + rho_j) + eps + 2^-50 (m_j^2 + |p| + |q|),
// with delta(m) = 2^-24 (1 + 2^-38) (2 m^2 + |p| + |q|) + 2^-149 the bound of the trap windows
// (trap_windows-inl.h) on one rounded step. Both rounding terms together are at most
// deltaCell(m) = 2^-24 (1 + 2^-25) (2 m^2 + |p| + |q|) + 2^-149, so the disc carried by
// rho_j+1 = rho_j (2 |w_j| + rho_j) + eps + deltaCell(m_j) holds z_j+1 for every pixel of the cell
// (by induction from rho_1 = eps). While every m_j <= 9.9, no pixel's stored r reaches 100 (as in
// the trap windows). The same recursion carries any disc D(w_J, R) along: for every c of the cell,
// F_c^i(D(w_J, R)) lies in D(w_J+i, R_i). When D(w_J+k, R_k) lies in D(w_J, R) and R_0 .. R_k-1
// keep |z| <= 9.9, F_c^k maps D* = D(w_J, R) into itself for every c of the cell: an orbit that
// enters D* never escapes (the cell's disc). When moreover rho_J <= R and m_1 .. m_J-1 <= 9.9,
// every pixel's z_J lies in D*, so every pixel of the cell never escapes: its count is 256.
// The doubles of the bounds are those of the trap windows: non-negative sums and products raised
// by 1 + 2^-50 (|w|, which has a square root) and 1 + 2^-40 (each new radius); the closing test is
// closedDiscs's; a value that overflows to infinity or NaN fails every test (comparisons are
// false), so such a cell is never proved.
// Where D* is tried: every cellWindow steps from J = cellWindow on, around the reference orbit's
// w_J, with R the larger of 2 rho_J and 4 times the closest return of w_J to its last cellWindow
// iterates (about the distance to a cycle of that period), closing at any of the next cellWindow
// steps (cycles of period up to cellWindow, around the minibrots and bulbs of the view as around
// the main cardioid).
#if defined(MANDEX_RENDER_CELL_PROOFS_INL_H_) == defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_CELL_PROOFS_INL_H_
#undef MANDEX_RENDER_CELL_PROOFS_INL_H_
#else
#define MANDEX_RENDER_CELL_PROOFS_INL_H_
#endif

#include <algorithm>
#include <utility>

#include "trap_windows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

constexpr int cellWindow = 16;                     // the longest period a cell's disc closes on
constexpr int cellStepLimit = 96;                  // a cell not proved by then is given up
constexpr double cellDeltaScale = 0x1.0000008p-24; // 2^-24 (1 + 2^-25)
constexpr double cellRadiusMax = 0.5;              // larger discs never close

// One step of a cell's disc around the reference orbit, aw being |w_j| (rounded up): the radius
// rho_j+1 = (rho_j (2 aw + rho_j) + deltaCell(m_j) + eps) raised, base being
// eps + cellDeltaScale (|p| + |q|) + 2^-149 (rounded up). ok stays true while every m_j <= 9.9.
HWY_INLINE void cellCarry(D d, V aw, V base, V &rho, hn::Mask<D> &ok) {
    const V m = hn::Mul(hn::Add(aw, rho), hn::Set(d, up50));
    ok = hn::And(ok, hn::Le(m, hn::Set(d, discLimit)));
    const V grow = hn::MulAdd(hn::Mul(m, m), hn::Set(d, 2 * cellDeltaScale * up50), base);
    rho = hn::Mul(hn::MulAdd(rho, hn::Add(hn::Add(aw, aw), rho), grow), hn::Set(d, up40));
}

// The cells of up to Lanes(d) lanes at once: the column's p, and each cell's q range [qlo, qhi]
// (lanes with live false are padding). proved: the lanes whose every pixel never escapes. For the
// others, (ax, ay) and s (its radius squared, rounded down; -1 for none): the cell's disc, when one
// closed. Returns the reference orbit's steps made, for the counters.
// With wantDiscs false a lane is given up once its pixels' disc has left |z| <= 9.9. reach is the
// last step (a multiple of cellWindow) up to which that disc stayed inside, 0 for a cell given up
// because its orbit converges too slowly: the caller splits the cells whose pixels' disc stayed
// small long enough, where a smaller cell may be proved.
HWY_INLINE int proveCells(D d, V p, V qlo, V qhi, hn::Mask<D> live, bool wantDiscs,
                          hn::Mask<D> &proved, V &ax, V &ay, V &s, V &reach) {
    const V zero = hn::Zero(d);
    const V q0 = hn::Mul(hn::Add(qlo, qhi), hn::Set(d, 0.5));
    const V eps = hn::Mul(hn::Max(hn::Sub(qhi, q0), hn::Sub(q0, qlo)), hn::Set(d, up50));
    const V cmag = hn::Add(hn::Abs(p), hn::Max(hn::Abs(qlo), hn::Abs(qhi)));
    const V base = hn::Mul(
        hn::Add(hn::MulAdd(cmag, hn::Set(d, cellDeltaScale), hn::Set(d, deltaSubnormal)), eps),
        hn::Set(d, up50));
    // The reference orbit's last cellWindow iterates; w_0 = 0 before it has them.
    double ringX[cellWindow][maxDoubleLanes] = {}, ringY[cellWindow][maxDoubleLanes] = {};
    V wx = p, wy = q0, rho = eps;                 // w_1 = c0, and the pixels' disc around it
    auto ok = hn::Eq(zero, zero);                 // every m_j so far <= 9.9
    V tx = zero, ty = zero, r0 = zero, rc = zero; // the disc D(w_J, R) tried, and R_i
    auto tok = ok;                                // R_0 .. R_i-1 keep |z| <= 9.9
    auto pixelsIn = hn::Ne(zero, zero);           // every pixel's z_J lies in D(w_J, R)
    proved = pixelsIn;
    s = hn::Set(d, -1.0);
    auto done = hn::Not(live);
    V lastDmin2 = zero;
    const V quarter = hn::Set(d, 0.25);
    reach = zero;
    int j = 1;
    for (; j <= cellStepLimit; ++j) {
        const V aw = absOf(d, hn::MulAdd(wx, wx, hn::Mul(wy, wy)));
        if (j % cellWindow == 0) {
            // Give up the lanes whose reference orbit escapes, those whose pixels' disc has left
            // |z| <= 9.9 once they have a disc of their own (or, without wantDiscs, once they have
            // shown whether to split), and those whose orbit converges too slowly.
            const auto bounded = hn::Le(aw, hn::Set(d, 2.0));
            reach = hn::IfThenElse(hn::AndNot(done, ok), hn::Set(d, double(j)), reach);
            const auto over = wantDiscs ? hn::Ge(s, zero) : hn::Eq(zero, zero);
            done = hn::Or(done, hn::Or(hn::Not(bounded), hn::AndNot(ok, over)));
            // A new disc around w_J, J = j, from the closest return of w_J to its last iterates.
            V dmin2 = hn::Set(d, cellRadiusMax * cellRadiusMax);
            for (int k = 0; k < cellWindow; ++k) {
                const V dx = hn::Sub(wx, hn::LoadU(d, ringX[k]));
                const V dy = hn::Sub(wy, hn::LoadU(d, ringY[k]));
                dmin2 = hn::Min(dmin2, hn::MulAdd(dx, dx, hn::Mul(dy, dy)));
            }
            // An orbit that comes less than twice as close in a window converges too slowly for
            // a disc to close within the steps left: the cell is near a parabolic point.
            // Splitting such a cell would not help either (reach 0).
            if (j >= 3 * cellWindow) {
                const auto slow = hn::AndNot(done, hn::Gt(dmin2, hn::Mul(lastDmin2, quarter)));
                reach = hn::IfThenZeroElse(slow, reach);
                done = hn::Or(done, slow);
            }
            lastDmin2 = dmin2;
            if (hn::AllTrue(d, done)) break;
            tx = wx;
            ty = wy;
            r0 = hn::Min(hn::Max(hn::Add(rho, rho), hn::Mul(hn::Sqrt(dmin2), hn::Set(d, 4.0))),
                         hn::Set(d, cellRadiusMax));
            rc = r0;
            tok = hn::Eq(zero, zero);
            // Every pixel's z_J lies in D* when rho_J <= R and z_1 .. z_J-1 kept |z| <= 9.9.
            pixelsIn = hn::And(ok, hn::Le(rho, r0));
        } else if ((j & 3) == 0 && hn::AllTrue(d, hn::Or(done, hn::Gt(aw, hn::Set(d, 2.0)))))
            break; // every reference orbit escapes
        hn::StoreU(wx, d, ringX[j % cellWindow]);
        hn::StoreU(wy, d, ringY[j % cellWindow]);
        cellCarry(d, aw, base, rho, ok);
        if (j >= cellWindow) cellCarry(d, aw, base, rc, tok);
        const V nx = hn::Add(hn::NegMulAdd(wy, wy, hn::Mul(wx, wx)), p);
        wy = hn::MulAdd(hn::Add(wx, wx), wy, q0);
        wx = nx;
        if (j < cellWindow) continue;
        // D(w_j+1, R_i) inside D(w_J, R), with R_0 .. R_i-1 within |z| <= 9.9.
        const auto closed = hn::AndNot(done, hn::And(tok, discInside(d, wx, wy, tx, ty, rc, r0)));
        if (HWY_UNLIKELY(!hn::AllFalse(d, closed))) {
            const auto fresh = hn::And(closed, hn::Lt(s, zero));
            ax = hn::IfThenElse(fresh, tx, ax);
            ay = hn::IfThenElse(fresh, ty, ay);
            s = hn::IfThenElse(fresh, hn::Mul(hn::Mul(r0, r0), hn::Set(d, 1 - 0x1p-50)), s);
            proved = hn::Or(proved, hn::And(closed, pixelsIn));
            done = hn::Or(done, hn::And(closed, pixelsIn));
            if (hn::AllTrue(d, done)) break;
        }
    }
    return j;
}

// Cells are first cellRowsFirst rows; one not proved whose pixels' disc stayed within |z| <= 9.9
// for cellSplitFrom steps, its orbit not converging too slowly, is split in cellSplitInto, down
// to cellRowsLeast rows.
constexpr int cellRowsFirst = 64, cellRowsLeast = 4, cellSplitInto = 4, cellSplitFrom = 32;

// The least and the largest of q[r0] .. q[r1 - 1].
void rangeOf(const float *q, int r0, int r1, double &lo, double &hi) {
    const DF df;
    const int n = int(hn::Lanes(df));
    float qlo = q[r0], qhi = q[r0];
    int r = r0;
    if (r1 - r0 >= n) {
        auto vlo = hn::LoadU(df, q + r0), vhi = vlo;
        for (r = r0 + n; r + n <= r1; r += n) {
            const auto v = hn::LoadU(df, q + r);
            vlo = hn::Min(vlo, v);
            vhi = hn::Max(vhi, v);
        }
        float blo[maxDoubleLanes], bhi[maxDoubleLanes];
        hn::StoreU(vlo, df, blo);
        hn::StoreU(vhi, df, bhi);
        for (int l = 0; l < n; ++l) qlo = std::min(qlo, blo[l]), qhi = std::max(qhi, bhi[l]);
    }
    for (; r < r1; ++r) qlo = std::min(qlo, q[r]), qhi = std::max(qhi, q[r]);
    lo = qlo;
    hi = qhi;
}

// Tries the cells of the column at p: rows proved never to escape get 256 in `proved`, and the
// rows of a cell that has a disc get it in cellAx, cellAy, cellS. Returns the reference orbits'
// steps.
HWY_NOINLINE uint64_t proveColumn(D d, float p, const float *q, int rows, ColumnScratch &w) {
    const size_t n = hn::Lanes(d);
    uint64_t steps = 0;
    w.cells.clear();
    for (int r = 0; r < rows; r += cellRowsFirst) {
        w.cells.push_back(r);
        w.cells.push_back(std::min(rows, r + cellRowsFirst));
    }
    double lo[maxDoubleLanes], hi[maxDoubleLanes], bp[maxDoubleLanes], bx[maxDoubleLanes],
        by[maxDoubleLanes], bs[maxDoubleLanes], br[maxDoubleLanes], live[maxDoubleLanes];
    const V vp = hn::Set(d, double(p));
    for (int size = cellRowsFirst; !w.cells.empty(); size /= cellSplitInto) {
        w.split.clear();
        const bool last = size / cellSplitInto < cellRowsLeast;
        const size_t count = w.cells.size() / 2;
        for (size_t b = 0; b < count; b += n) {
            for (size_t l = 0; l < n; ++l) {
                lo[l] = hi[l] = 0;
                live[l] = b + l < count;
                if (!live[l]) continue;
                const int r0 = w.cells[2 * (b + l)], r1 = w.cells[2 * (b + l) + 1];
                rangeOf(q, r0, r1, lo[l], hi[l]);
            }
            auto proved = hn::Ne(vp, vp);
            V ax = hn::Zero(d), ay = ax, sv = ax, reach = ax;
            steps += uint64_t(proveCells(d, vp, hn::LoadU(d, lo), hn::LoadU(d, hi),
                                         hn::Ne(hn::LoadU(d, live), hn::Zero(d)), last, proved, ax,
                                         ay, sv, reach)) *
                     n;
            hn::StoreU(hn::VecFromMask(d, proved), d, bp);
            hn::StoreU(ax, d, bx);
            hn::StoreU(ay, d, by);
            hn::StoreU(sv, d, bs);
            hn::StoreU(reach, d, br);
            for (size_t l = 0; l < n && b + l < count; ++l) {
                const int r0 = w.cells[2 * (b + l)], r1 = w.cells[2 * (b + l) + 1];
                if (bp[l] != 0 ||
                    (bs[l] >= 0 && (last || r1 - r0 <= cellRowsLeast || br[l] < cellSplitFrom))) {
                    w.touched.push_back(r0);
                    w.touched.push_back(r1);
                }
                if (bp[l] != 0) {
                    for (int r = r0; r < r1; ++r) w.proved[size_t(r)] = iterationLimit;
                } else if (!last && r1 - r0 > cellRowsLeast && br[l] >= cellSplitFrom) {
                    const int part = (r1 - r0 + cellSplitInto - 1) / cellSplitInto;
                    for (int r = r0; r < r1; r += part) {
                        w.split.push_back(r);
                        w.split.push_back(std::min(r1, r + part));
                    }
                } else if (bs[l] >= 0) {
                    for (int r = r0; r < r1; ++r) {
                        w.cellAx[size_t(r)] = bx[l];
                        w.cellAy[size_t(r)] = by[l];
                        w.cellS[size_t(r)] = bs[l];
                    }
                }
            }
        }
        std::swap(w.cells, w.split);
    }
    return steps;
}

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#endif // once per SIMD target
