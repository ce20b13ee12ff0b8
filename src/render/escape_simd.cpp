// The renderer's inner loop: z <- z^2 + c for several pixels at once in SIMD lanes of doubles,
// compiled for each SIMD target (Highway's foreach_target: AVX-512, AVX2, SSE4 and SSSE3 on x86-64,
// SVE2, SVE and NEON on arm64, plain C++ everywhere) and chosen at run time (simd_targets.cpp).
// Every count is the one the extended arithmetic of fractalColor gives; the argument for each part
// stands at the top of its file:
//   double_step-inl.h    why a step in doubles stores the x87's floats, and when it is redone;
//   trap_windows-inl.h   the bound on a rounded step, and discs carried along an orbit;
//   cell_proofs-inl.h    runs of rows proved never to escape at once, and their cells' discs;
//   bulb_discs-inl.h     discs around the cycle of the main cardioid and the large bulb;
//   lane_refill-inl.h    why a lane that takes the next pixel still counts exactly.
// A run of columns is computed in three passes. In each column, cells of rows are tried first: a
// cell proved never to escape needs no step at all, and one that has a disc passes it to its
// rows. Then the column's rows in blocks of three groups of lanes, as long as at least half of a
// block's lanes still iterate. The pixels still iterating then, from every column of the run, are
// handed on to lanes that take the next of them when done.
// Early exits (useEarlyExits) are the cells and the discs: a lane whose orbit enters its disc
// provably never reaches r >= 100 and is given its count, 256, at once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "src/render/escape_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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
// for cellSplitFrom steps, its orbit not converging too slowly, is split in cellSplitInto, down
// to cellRowsLeast rows.
constexpr int cellRowsFirst = 64, cellRowsLeast = 4, cellSplitInto = 4, cellSplitFrom = 32;
// Columns in a row where cells found nothing after which they are tried again.
constexpr int cellRetry = 3;
// A block hands on its pixels still iterating once at most half of its lanes are, from step
// handFrom on (before it, nearby pixels mostly escape a step or two apart).
constexpr int handFrom = 12;

// A block's group as the steps see it, by reference to the variables that hold it; made afresh
// for each call of a helper, so that once inlined the references are the variables themselves.
struct Group {
    V &x, &y, &r;   // the iterate (its stored floats) and its x*x + y*y
    V &p, &q, &cb;  // c, and the part of the error bound that c contributes (boundOf)
    V &n;           // the count; 0 while the lane iterates, -1 for a lane without a pixel
    V &ax, &ay, &s; // the lane's disc: centre and radius squared, -1 for none
    size_t at;      // its first row
};

// A group of the lanes that refill, likewise.
struct Lanes {
    V &x, &y, &r, &p, &q, &cb;
    V &k; // the lane's start, or minus its count once done (lane_refill-inl.h)
    LaneBook &book;
};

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

// A group's lanes at the moment their block hands them on.
struct HandedLanes {
    double n[maxDoubleLanes], x[maxDoubleLanes], y[maxDoubleLanes];
    double ax[maxDoubleLanes], ay[maxDoubleLanes], s[maxDoubleLanes];
};

// Writes the counts of a group's lanes that are done (rows at, at + 1, ...) and hands on those
// still iterating after `made` iterations. Returns whether any of them has a disc. Apart from the
// block's loop, so that its registers are left alone.
HWY_NOINLINE bool handOnLanes(size_t lanes, const HandedLanes &h, size_t at, int made, float p,
                              const float *q, ColumnScratch &w, uint8_t *out, size_t column) {
    bool discs = false;
    for (size_t l = 0; l < lanes; ++l) {
        const size_t r = at + l;
        if (h.n[l] != 0) {
            if (h.n[l] > 0) out[r] = uint8_t(int(h.n[l]) - 1);
            continue;
        }
        out[r] = 0; // until the refilling lanes write its count, so that hints read no stale one
        w.moreAt.push_back(int(column + r));
        w.moreP.push_back(p);
        w.moreIt.push_back(made);
        w.moreQ.push_back(q[r]);
        w.moreX.push_back(float(h.x[l]));
        w.moreY.push_back(float(h.y[l]));
        w.moreAx.push_back(h.ax[l]);
        w.moreAy.push_back(h.ay[l]);
        w.moreS.push_back(h.s[l]);
        discs |= h.s[l] >= 0;
    }
    return discs;
}

// The rows of the column in blocks of three groups of lanes, each block until it is mostly done;
// the pixels of a block still iterating then are handed on (w.more...), with their iterate and
// where their count goes (`column` is out's offset from the first column's counts). Rows that
// cells proved are done from the start. Returns the lane-iterations made, and in `discs` whether
// any pixel handed on has a disc.
uint64_t runBlocks(D d, float p, const float *q, int rows, ColumnScratch &w, bool exits, bool cells,
                   bool &discsHandedOn, uint8_t *out, size_t column) {
    const DF df;
    const size_t n = hn::Lanes(d);
    const V vp = hn::Set(d, double(p)), zero = hn::Zero(d);
    const V scale2 = scale2Of(d), low = lowOf(d), high = highOf(d);
    const size_t handOn = groupsAtOnce * n / 2; // at most this many lanes still iterating
    const double *proved = w.proved.data();
    uint64_t steps = 0;
    for (int row = 0; row < rows; row += int(groupsAtOnce * n)) {
        const float *qr = q + row;
        V na = zero, nb = zero, nc = zero;
        if (cells) {
            na = hn::LoadU(d, proved + row);
            nb = hn::LoadU(d, proved + row + n);
            nc = hn::LoadU(d, proved + row + 2 * n);
            const V all = hn::Set(d, double(iterationLimit));
            if (hn::AllTrue(d, hn::Eq(hn::Min(hn::Min(na, nb), nc), all))) {
                std::fill(out + row, out + row + groupsAtOnce * n, uint8_t(iterationLimit - 1));
                continue;
            }
        }
        V xa = zero, ya = zero, ra = zero, pa = vp, qa = hn::PromoteTo(d, hn::LoadU(df, qr));
        V xb = zero, yb = zero, rb = zero, pb = vp, qb = hn::PromoteTo(d, hn::LoadU(df, qr + n));
        V xc = zero, yc = zero, rc = zero, pc = vp,
          qc = hn::PromoteTo(d, hn::LoadU(df, qr + 2 * n));
        V cba = boundOf(d, pa, qa), cbb = boundOf(d, pb, qb), cbc = boundOf(d, pc, qc);
        V axa = zero, aya = zero, sa = hn::Set(d, -1.0), axb = zero, ayb = zero, sb = sa;
        V axc = zero, ayc = zero, sc = sa;
        auto each = [&](auto &&f) MANDEX_INLINE_LAMBDA {
            f(Group{xa, ya, ra, pa, qa, cba, na, axa, aya, sa, size_t(row)});
            f(Group{xb, yb, rb, pb, qb, cbb, nb, axb, ayb, sb, size_t(row) + n});
            f(Group{xc, yc, rc, pc, qc, cbc, nc, axc, ayc, sc, size_t(row) + 2 * n});
        };
        // Rows past the screen's have no pixel; proved rows are done.
        const bool padded = row + int(groupsAtOnce * n) > rows;
        if (cells || padded)
            each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                const auto none = hn::Ge(hn::Iota(d, double(g.at)), hn::Set(d, double(rows)));
                g.n = hn::IfThenElse(none, hn::Set(d, -1.0), g.n);
                const auto done = hn::Ne(g.n, zero);
                g.p = hn::IfThenZeroElse(done, g.p);
                g.q = hn::IfThenZeroElse(done, g.q);
                g.cb = hn::IfThenZeroElse(done, g.cb);
            });
        bool discs = false;
        if (exits) {
            // The bulb discs from c alone; where a pixel has none, its cell's disc. Without cells,
            // a block where no lane seems to lie in the cardioid or the bulb has no disc at all.
            const bool found =
                findBulbDiscs(d, pa, qa, axa, aya, sa, pb, qb, axb, ayb, sb, pc, qc, axc, ayc, sc);
            each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                if (!cells) {
                    discs |=
                        found && !hn::AllFalse(d, hn::And(hn::Ge(g.s, zero), hn::Eq(g.n, zero)));
                    return;
                }
                const V cs = hn::LoadU(d, w.cellS.data() + g.at);
                const auto cell = hn::And(hn::Lt(g.s, zero), hn::Ge(cs, zero));
                g.ax = hn::IfThenElse(cell, hn::LoadU(d, w.cellAx.data() + g.at), g.ax);
                g.ay = hn::IfThenElse(cell, hn::LoadU(d, w.cellAy.data() + g.at), g.ay);
                g.s = hn::IfThenElse(cell, cs, g.s);
                discs |= !hn::AllFalse(d, hn::And(hn::Ge(g.s, zero), hn::Eq(g.n, zero)));
            });
        }
        auto stillIterating = [&]() MANDEX_INLINE_LAMBDA {
            return hn::CountTrue(d, hn::Eq(na, zero)) + hn::CountTrue(d, hn::Eq(nb, zero)) +
                   hn::CountTrue(d, hn::Eq(nc, zero));
        };
        // Lanes in their disc at once need no step.
        auto trapInDiscs = [&]() MANDEX_INLINE_LAMBDA {
            bool any = false;
            each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                const auto in = inBulbDisc(d, g.x, g.y, g.ax, g.ay, g.s);
                if (HWY_UNLIKELY(!hn::AllFalse(d, in))) {
                    finishTrapped(d, in, g.x, g.y, g.r, g.p, g.q, g.cb, g.n);
                    any = true;
                }
            });
            return any;
        };
        if (discs) trapInDiscs();
        int i = 0;
        bool handed = false;
        const bool idle = (cells || discs) && stillIterating() == 0; // else the first row iterates
        for (; !idle && i < iterationLimit; ++i) {
            each([&](const Group &g)
                     MANDEX_INLINE_LAMBDA { step(d, scale2, g.x, g.y, g.r, g.p, g.q, g.cb); });
            bool event = false;
            if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Ge(hn::Max(hn::Max(ra, rb), rc), low)))) {
                each([&](const Group &g) MANDEX_INLINE_LAMBDA {
                    settle(d, low, high, g.x, g.y, g.r, g.p, g.q, g.cb, g.n, i);
                });
                event = true;
            }
            if (discs && (i & 3) == 3) event |= trapInDiscs();
            if (!event) continue;
            if (hn::AllTrue(d, hn::Ne(na, zero)) && hn::AllTrue(d, hn::Ne(nb, zero)) &&
                hn::AllTrue(d, hn::Ne(nc, zero))) {
                ++i;
                break;
            }
            // Few enough lanes still iterate: hand them on (checked every fourth step).
            if (i >= handFrom && (i & 3) == 3 && stillIterating() <= handOn &&
                i + 1 < iterationLimit) {
                handed = true;
                ++i;
                break;
            }
        }
        steps += uint64_t(i);
        if (!handed) {
            each([&](const Group &g) MANDEX_INLINE_LAMBDA { storeCounts(d, g.n, out + g.at); });
            continue;
        }
        // The counts, and the pixels handed on.
        each([&](const Group &g) MANDEX_INLINE_LAMBDA {
            HandedLanes h;
            hn::StoreU(g.n, d, h.n);
            hn::StoreU(g.x, d, h.x);
            hn::StoreU(g.y, d, h.y);
            hn::StoreU(g.ax, d, h.ax);
            hn::StoreU(g.ay, d, h.ay);
            hn::StoreU(g.s, d, h.s);
            discsHandedOn |= handOnLanes(n, h, g.at, i, p, q, w, out, column);
        });
    }
    return steps * groupsAtOnce * n;
}

// The pixels handed on by the blocks of a run of columns, on lanes that take the next one as soon
// as enough of their group are done; out is the first column's counts. Returns the
// lane-iterations made.
uint64_t runRefilled(D d, ColumnScratch &w, bool discs, uint8_t *out) {
    const size_t n = hn::Lanes(d);
    const V zero = hn::Zero(d);
    const V scale2 = scale2Of(d), low = lowOf(d), high = highOf(d);
    PixelQueue queue{
        w.moreAt.data(),     w.moreIt.data(), w.moreP.data(),  w.moreQ.data(), w.moreX.data(),
        w.moreY.data(),      w.moreAx.data(), w.moreAy.data(), w.moreS.data(), 0,
        int(w.moreAt.size())};
    LaneBook ba{}, bb{}, bc{};
    V xa = zero, ya = zero, ra = zero, pa = zero, qa = zero, cba = zero, ka = hn::Set(d, -1.0);
    V xb = zero, yb = zero, rb = zero, pb = zero, qb = zero, cbb = zero, kb = ka;
    V xc = zero, yc = zero, rc = zero, pc = zero, qc = zero, cbc = zero, kc = ka;
    for (size_t l = 0; l < n; ++l) {
        ba.at[l] = bb.at[l] = bc.at[l] = -1;
        ba.s[l] = bb.s[l] = bc.s[l] = -1;
    }
    auto each = [&](auto &&f) MANDEX_INLINE_LAMBDA {
        f(Lanes{xa, ya, ra, pa, qa, cba, ka, ba});
        f(Lanes{xb, yb, rb, pb, qb, cbb, kb, bb});
        f(Lanes{xc, yc, rc, pc, qc, cbc, kc, bc});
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
    auto refillAll = [&](int i, bool all) MANDEX_INLINE_LAMBDA {
        bool more = false, took = false;
        each([&](const Lanes &g) MANDEX_INLINE_LAMBDA {
            if (queue.next < queue.total && (all || hn::CountTrue(d, hn::Lt(g.k, zero)) >= share)) {
                refill(d, g.x, g.y, g.r, g.p, g.q, g.cb, g.k, g.book, queue, i + 1, out);
                took = true;
            }
            more |= !hn::AllTrue(d, hn::Lt(g.k, zero));
        });
        if (took) updateLimit();
        return more || queue.next < queue.total;
    };
    // Starts are counted from iterationLimit on, so that every start is positive.
    bool going = refillAll(iterationLimit - 1, true);
    uint64_t steps = 0;
    for (int i = iterationLimit; going; ++i) {
        each([&](const Lanes &g)
                 MANDEX_INLINE_LAMBDA { step(d, scale2, g.x, g.y, g.r, g.p, g.q, g.cb); });
        ++steps;
        bool event = false;
        if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Ge(hn::Max(hn::Max(ra, rb), rc), low)))) {
            const V now = hn::Set(d, double(i + 1));
            each([&](const Lanes &g) MANDEX_INLINE_LAMBDA {
                finishLanes(d, escapedOf(d, low, high, g.x, g.y, g.r), hn::Sub(g.k, now), g.x, g.y,
                            g.r, g.p, g.q, g.cb, g.k);
            });
            event = true;
        }
        if (discs && (i & 3) == 3) {
            each([&](const Lanes &g) MANDEX_INLINE_LAMBDA {
                const auto in = hn::And(inBulbDisc(d, g.x, g.y, hn::LoadU(d, g.book.ax),
                                                   hn::LoadU(d, g.book.ay), hn::LoadU(d, g.book.s)),
                                        hn::Ge(g.k, zero));
                if (HWY_LIKELY(hn::AllFalse(d, in))) return;
                finishLanes(d, in, hn::Set(d, -double(iterationLimit)), g.x, g.y, g.r, g.p, g.q,
                            g.cb, g.k);
                event = true;
            });
        }
        if (HWY_UNLIKELY(i == limitAt)) {
            const V first = hn::Set(d, double(i - (iterationLimit - 1)));
            each([&](const Lanes &g) MANDEX_INLINE_LAMBDA {
                finishLanes(d, hn::Eq(g.k, first), hn::Set(d, -double(iterationLimit)), g.x, g.y,
                            g.r, g.p, g.q, g.cb, g.k);
            });
            updateLimit();
            event = true;
        }
        if (event) going = refillAll(i, false);
    }
    // The counts of the lanes that were done last.
    each([&](const Lanes &g) MANDEX_INLINE_LAMBDA {
        double bk[maxDoubleLanes], nx[maxDoubleLanes] = {}, ny[maxDoubleLanes] = {},
                                   nk[maxDoubleLanes] = {};
        hn::StoreU(g.k, d, bk);
        refillLanes(n, bk, g.book, queue, 0, out, nx, ny, nk);
    });
    return steps * groupsAtOnce * n;
}

// One column's cells and blocks; its pixels still iterating join the run's queue.
uint64_t columnBlocks(D d, float p, const float *q, int rows, bool exits, ColumnScratch &w,
                      bool &discs, uint8_t *out, size_t column) {
    w.touched.clear();
    // Cells are tried in a column when they proved something in the thread's previous one, when
    // that was no column next to this one, and in every cellRetry-th column next to one where
    // some pixel made all its iterations in a block (beside one where every pixel escaped, a cell
    // is seldom all inside, and in a view outside the set trying them is all they would cost).
    const bool next = w.lastRows == rows && std::abs(double(p) - w.lastP) <= w.lastStep * 1.5;
    const bool tryCells =
        exits && (w.cellsPaid || !next || (w.untried >= cellRetry && w.lastInside));
    if (tryCells) cellStepCount.fetch_add(proveColumn(d, p, q, rows, w), std::memory_order_relaxed);
    const bool cells = !w.touched.empty();
    w.cellsPaid = cells;
    w.untried = tryCells ? 0 : w.untried + 1;
    w.lastStep = std::abs(double(p) - w.lastP);
    w.lastP = p;
    w.lastRows = rows;
    const uint64_t steps = runBlocks(d, p, q, rows, w, exits, cells, discs, out, column);
    // The rows' cells start afresh in the next column.
    for (size_t c = 0; c < w.touched.size(); c += 2)
        for (int r = w.touched[c]; r < w.touched[c + 1]; ++r) {
            w.proved[size_t(r)] = 0;
            w.cellS[size_t(r)] = -1;
        }
    // The counts of the pixels handed on are not known yet: only the blocks' counts here.
    w.lastInside = std::memchr(out, iterationLimit - 1, size_t(rows)) != nullptr;
    return steps;
}

// The columns at p[0] .. p[columns - 1], each column's counts `stride` bytes after the one
// before. Their blocks run column by column, and the pixels they hand on share the refilling
// lanes, so that a column's last slow pixels do not leave lanes idle.
void ColumnRunCounts(const float *p, int columns, const float *q, int rows, uint8_t *out,
                     size_t stride) {
    const D d;
    const bool exits = earlyExits;
    ColumnScratch &w = columnScratch;
    const size_t room = size_t(rows) + escapeRowPadding;
    if (w.proved.size() < room) {
        for (auto *v : {&w.proved, &w.cellAx, &w.cellAy}) v->resize(room, 0.0);
        w.cellS.resize(room, -1.0);
    }
    for (auto *v : {&w.moreAt, &w.moreIt}) v->clear();
    for (auto *v : {&w.moreP, &w.moreQ, &w.moreX, &w.moreY}) v->clear();
    for (auto *v : {&w.moreAx, &w.moreAy, &w.moreS}) v->clear();
    bool discs = false;
    uint64_t steps = 0;
    for (int c = 0; c < columns; ++c)
        steps += columnBlocks(d, p[c], q, rows, exits, w, discs, out + size_t(c) * stride,
                              size_t(c) * stride);
    if (!w.moreAt.empty()) steps += runRefilled(d, w, discs, out);
    laneStepCount.fetch_add(steps, std::memory_order_relaxed);
}

// This target's entry points, for the table of targets (simd_targets.cpp).
extern const Kernel kernel = {ColumnRunCounts, StepBatch, TrapBatch, BulbDiscBatch, CellBatch};

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
using mandex_escape::chosenKernel;

void columnCounts(float p, const float *q, int rows, uint8_t *out) {
    chosenKernel().columns(&p, 1, q, rows, out, 0);
}

void columnRunCounts(const float *p, int columns, const float *q, int rows, uint8_t *out,
                     size_t stride) {
    chosenKernel().columns(p, columns, q, rows, out, stride);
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
