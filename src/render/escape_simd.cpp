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
#include <cstdint>

#include "bulb_discs-inl.h"
#include "cell_proofs-inl.h"
#include "escape_batches-inl.h"
#include "lane_refill-inl.h"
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

// Cells are first cellRowsFirst rows; one not proved whose pixels' disc stayed within |z| <= 9.9
// for cellSplitFrom steps is split in cellSplitInto, down to cellRowsLeast rows.
constexpr int cellRowsFirst = 64, cellRowsLeast = 4, cellSplitInto = 4, cellSplitFrom = 32;

// A group's state as the steps see it, by reference to the variables that hold it; made afresh
// for each call of a helper, so that once inlined the references are the variables themselves.
struct Group {
    V &x, &y, &r;  // the iterate (its stored floats) and its x*x + y*y
    V &p, &q, &cb; // c, and the part of the error bound that c contributes (boundOf)
    V &k;          // the lane's start, or minus its count once done (lane_refill-inl.h)
    LaneBook &book;
};

// Tries the cells of the column at p: rows proved never to escape get state 1, and the rows of a
// cell that has a disc get it in cellAx, cellAy, cellS. Returns the reference orbits' steps.
uint64_t proveColumn(D d, float p, const float *q, int rows, ColumnScratch &w) {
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
                float qlo = q[r0], qhi = q[r0];
                for (int r = r0 + 1; r < r1; ++r) qlo = std::min(qlo, q[r]), qhi = std::max(qhi, q[r]);
                lo[l] = qlo;
                hi[l] = qhi;
            }
            auto proved = hn::Ne(vp, vp);
            V ax = hn::Zero(d), ay = ax, sv = ax, reach = ax;
            steps += uint64_t(proveCells(d, vp, hn::LoadU(d, lo), hn::LoadU(d, hi),
                                         hn::Ne(hn::LoadU(d, live), hn::Zero(d)), last, proved, ax,
                                         ay, sv, reach)) * n;
            hn::StoreU(hn::VecFromMask(d, proved), d, bp);
            hn::StoreU(ax, d, bx);
            hn::StoreU(ay, d, by);
            hn::StoreU(sv, d, bs);
            hn::StoreU(reach, d, br);
            for (size_t l = 0; l < n && b + l < count; ++l) {
                const int r0 = w.cells[2 * (b + l)], r1 = w.cells[2 * (b + l) + 1];
                if (bp[l] != 0) {
                    for (int r = r0; r < r1; ++r) w.state[size_t(r)] = 1;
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

// The bulb discs of the queued pixels, three groups of lanes at a time; where a pixel has none,
// its cell's disc. Returns whether any pixel has a disc.
bool queueDiscs(D d, float p, ColumnScratch &w, int total) {
    const DF df;
    const size_t n = hn::Lanes(d);
    const V vp = hn::Set(d, double(p)), zero = hn::Zero(d);
    bool any = false;
    for (int t = 0; t < total; t += int(groupsAtOnce * n)) {
        const float *qt = w.q.data() + t;
        const V qa = hn::PromoteTo(d, hn::LoadU(df, qt)), qb = hn::PromoteTo(d, hn::LoadU(df, qt + n)),
                qc = hn::PromoteTo(d, hn::LoadU(df, qt + 2 * n));
        V axa = zero, aya = zero, sa = hn::Set(d, -1.0), axb = zero, ayb = zero, sb = sa;
        V axc = zero, ayc = zero, sc = sa;
        findBulbDiscs(d, vp, qa, axa, aya, sa, vp, qb, axb, ayb, sb, vp, qc, axc, ayc, sc);
        hn::StoreU(axa, d, w.ax.data() + t);
        hn::StoreU(aya, d, w.ay.data() + t);
        hn::StoreU(sa, d, w.s.data() + t);
        hn::StoreU(axb, d, w.ax.data() + t + n);
        hn::StoreU(ayb, d, w.ay.data() + t + n);
        hn::StoreU(sb, d, w.s.data() + t + n);
        hn::StoreU(axc, d, w.ax.data() + t + 2 * n);
        hn::StoreU(ayc, d, w.ay.data() + t + 2 * n);
        hn::StoreU(sc, d, w.s.data() + t + 2 * n);
    }
    for (int t = 0; t < total; ++t) {
        const size_t row = size_t(w.row[size_t(t)]);
        if (w.s[size_t(t)] < 0 && w.cellS[row] >= 0) {
            w.ax[size_t(t)] = w.cellAx[row];
            w.ay[size_t(t)] = w.cellAy[row];
            w.s[size_t(t)] = w.cellS[row];
        }
        any |= w.s[size_t(t)] >= 0;
    }
    return any;
}

void ColumnCounts(float p, const float *q, int rows, uint8_t *out) {
    const D d;
    const size_t n = hn::Lanes(d);
    const V vp = hn::Set(d, double(p)), zero = hn::Zero(d);
    const V scale2 = scale2Of(d), low = lowOf(d), high = highOf(d);
    const bool exits = earlyExits;
    ColumnScratch &w = columnScratch;
    const size_t room = size_t(rows) + escapeRowPadding;
    if (w.row.size() < room) {
        for (auto *v : {&w.ax, &w.ay, &w.s, &w.cellAx, &w.cellAy, &w.cellS}) v->resize(room);
        w.row.resize(room);
        w.q.resize(room);
        w.state.resize(room);
    }
    std::fill(w.state.begin(), w.state.begin() + rows, uint8_t(0));
    std::fill(w.cellS.begin(), w.cellS.begin() + rows, -1.0);
    if (exits) cellStepCount.fetch_add(proveColumn(d, p, q, rows, w), std::memory_order_relaxed);
    // The queue of pixels to iterate; the proved ones are done.
    int total = 0;
    for (int r = 0; r < rows; ++r) {
        if (w.state[size_t(r)]) {
            out[r] = uint8_t(iterationLimit - 1);
            continue;
        }
        w.row[size_t(total)] = r;
        w.q[size_t(total)] = q[r];
        w.s[size_t(total)] = -1;
        ++total;
    }
    for (size_t t = size_t(total); t < size_t(total) + groupsAtOnce * n; ++t) w.q[t] = 0;
    const bool discs = exits && total > 0 && queueDiscs(d, p, w, total);
    PixelQueue queue{w.row.data(), w.q.data(), w.ax.data(), w.ay.data(), w.s.data(), 0, total};

    LaneBook ba, bb, bc;
    V xa = zero, ya = zero, ra = zero, pa = zero, qa = zero, cba = zero, ka = hn::Set(d, -1.0);
    V xb = zero, yb = zero, rb = zero, pb = zero, qb = zero, cbb = zero, kb = ka;
    V xc = zero, yc = zero, rc = zero, pc = zero, qc = zero, cbc = zero, kc = ka;
    for (size_t l = 0; l < n; ++l) ba.row[l] = bb.row[l] = bc.row[l] = -1;
    // Calls f on group a, b and c in turn: a statement written once for the three groups,
    // whose inlined copies interleave as if it were written out three times.
    auto each = [&](auto &&f) MANDEX_INLINE_LAMBDA {
        f(Group{xa, ya, ra, pa, qa, cba, ka, ba});
        f(Group{xb, yb, rb, pb, qb, cbb, kb, bb});
        f(Group{xc, yc, rc, pc, qc, cbc, kc, bc});
    };
    // The step at which the first lane still iterating makes its 256th iteration.
    int limitAt = INT32_MAX;
    auto updateLimit = [&]() {
        double k[groupsAtOnce][maxDoubleLanes];
        hn::StoreU(ka, d, k[0]);
        hn::StoreU(kb, d, k[1]);
        hn::StoreU(kc, d, k[2]);
        limitAt = INT32_MAX;
        for (auto &g : k)
            for (size_t l = 0; l < n; ++l)
                if (g[l] >= 0) limitAt = std::min(limitAt, int(g[l]) + iterationLimit - 1);
    };
    const size_t share = refillShare(n);
    // After step i: the groups with enough lanes done take new pixels; returns whether any lane
    // still iterates or any pixel waits.
    auto refillAll = [&](int i) MANDEX_INLINE_LAMBDA {
        bool more = false, took = false;
        each([&](const Group &g) MANDEX_INLINE_LAMBDA {
            const auto done = hn::Lt(g.k, zero);
            if (queue.next < queue.total && hn::CountTrue(d, done) >= share) {
                refill(d, vp, g.p, g.q, g.cb, g.k, g.book, queue, i + 1, out);
                took = true;
            }
            more |= !hn::AllTrue(d, hn::Lt(g.k, zero));
        });
        if (took) limitAt = std::min(limitAt, i + iterationLimit);
        return more || queue.next < queue.total;
    };
    bool going = refillAll(-1);
    uint64_t steps = 0;
    for (int i = 0; going; ++i) {
        each([&](const Group &g)
                 MANDEX_INLINE_LAMBDA { step(d, scale2, g.x, g.y, g.r, g.p, g.q, g.cb); });
        ++steps;
        bool event = false;
        if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Ge(hn::Max(hn::Max(ra, rb), rc), low)))) {
            const V now = hn::Set(d, double(i + 1));
            each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                finishLanes(d, escapedOf(d, low, high, g.x, g.y, g.r), hn::Sub(g.k, now), g.x,
                            g.y, g.r, g.p, g.q, g.cb, g.k);
            });
            event = true;
        }
        if (discs && (i & 3) == 3) {
            each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                const auto in = hn::And(inBulbDisc(d, g.x, g.y, hn::LoadU(d, g.book.ax),
                                                   hn::LoadU(d, g.book.ay),
                                                   hn::LoadU(d, g.book.s)),
                                        hn::Ge(g.k, zero));
                if (HWY_LIKELY(hn::AllFalse(d, in))) return;
                finishLanes(d, in, hn::Set(d, -double(iterationLimit)), g.x, g.y, g.r, g.p, g.q,
                            g.cb, g.k);
                event = true;
            });
        }
        if (HWY_UNLIKELY(i == limitAt)) {
            const V first = hn::Set(d, double(i - (iterationLimit - 1)));
            each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                finishLanes(d, hn::Eq(g.k, first), hn::Set(d, -double(iterationLimit)), g.x, g.y,
                            g.r, g.p, g.q, g.cb, g.k);
            });
            updateLimit();
            event = true;
        }
        if (event) going = refillAll(i);
    }
    // The counts of the lanes that were done last.
    each([&](const Group &g) MANDEX_INLINE_LAMBDA {
        double bk[maxDoubleLanes], nq[maxDoubleLanes], nk[maxDoubleLanes];
        hn::StoreU(g.k, d, bk);
        refillLanes(n, bk, g.book, queue, 0, out, nq, nk);
    });
    laneStepCount.fetch_add(steps * groupsAtOnce * n, std::memory_order_relaxed);
}

// This target's entry points, for the table of targets (simd_targets.cpp).
extern const Kernel kernel = {ColumnCounts, StepBatch, TrapBatch, BulbDiscBatch, CellBatch};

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

void cellBatch(const float *p, const float *qlo, const float *qhi, size_t n, uint8_t *proved,
               double *ax, double *ay, double *rho2) {
    chosenKernel().cells(p, qlo, qhi, n, proved, ax, ay, rho2);
}

void widenExactMargin(double factor) { mandex_escape::marginScale = factor; }

void useEarlyExits(bool on) { mandex_escape::earlyExits = on; }

uint64_t laneSteps() { return mandex_escape::laneStepCount.load(std::memory_order_relaxed); }

uint64_t cellSteps() { return mandex_escape::cellStepCount.load(std::memory_order_relaxed); }

uint64_t exactFallbacks() { return mandex_escape::fallbackCount.load(std::memory_order_relaxed); }
#endif
