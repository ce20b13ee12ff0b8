// A column's rows in blocks of lanes, compiled once per SIMD target: the first two passes of a run
// of columns, column by column. The column's cells are tried first (cell_proofs-inl.h); then its
// rows go through blocks of three groups of lanes, and a block that is mostly done hands the
// pixels it still iterates on to the refilling lanes (lane_refill-inl.h).
//
// Why the counts stay exact. Each lane of a block holds one pixel from z = 0 and makes the
// program's rounded steps on its own c (double_step-inl.h): no lane looks at another, so its count
// is the one the plain loop gives, the iterations up to the one whose stored r first reaches 100,
// or 256 when none does within iterationLimit. A lane is given 256 earlier only where that is
// proved: its row's cell never escapes (its count is set before the block starts), or its orbit
// has entered its disc, which every rounded step maps into itself (bulb_discs-inl.h for the discs
// from c, cell_proofs-inl.h for a cell's), tested every fourth step. Rows past the screen's and
// rows already proved are parked at z = c = 0, where they stay without escaping and change no
// other lane. A pixel handed on leaves with its stored iterate and the iterations it made, so the
// refilling lanes continue its orbit from exactly where the block stopped. Which columns try
// cells, and when a block hands on, only decide where the work is done, never a count.
#if defined(MANDEX_RENDER_COLUMN_BLOCKS_INL_H_) ==                                                 \
    defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_COLUMN_BLOCKS_INL_H_
#undef MANDEX_RENDER_COLUMN_BLOCKS_INL_H_
#else
#define MANDEX_RENDER_COLUMN_BLOCKS_INL_H_
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bulb_discs-inl.h"
#include "cell_proofs-inl.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

static_assert(groupsAtOnce * maxDoubleLanes <= escapeRowPadding, "row padding is too small");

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

// Kept whole though longer than 100 lines: the three groups' iterates, bounds and discs (some
// thirty vectors) live in registers for the whole loop over a block's steps, which each touch all
// of them; pieces apart would take them by reference, through memory, at every step.
// The rows of the column in blocks of three groups of lanes, each block until it is mostly done;
// the pixels of a block still iterating then are handed on (w.more...), with their iterate and
// where their count goes (`column` is out's offset from the first column's counts). Rows that
// cells proved are done from the start. Returns the lane-iterations made, and in `discs` whether
// any pixel handed on has a disc.
HWY_NOINLINE uint64_t runBlocks(D d, float p, const float *q, int rows, ColumnScratch &w, bool exits, bool cells,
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

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#endif // once per SIMD target
