// Lanes that never wait, compiled once per SIMD target: when a lane's pixel is done, the lane
// takes the next pixel of its run of columns instead of idling until the slowest lane of its
// group ends: the last pass of a run of columns (runRefilled), over the pixels its
// columns' blocks handed on (column_blocks-inl.h).
//
// Why the counts stay exact. A lane's pixel starts from z = 0 at a step of the loop of its own,
// its start st: the lane's iterate before step i is the pixel's z after i - st iterations, because
// a step of one lane never looks at another lane (each lane has its own c, and the fallback to
// extended arithmetic redoes every lane's step alone, exactly). So the pixel that escapes at
// step i has made i + 1 - st iterations, the count the plain loop gives; the one that reaches
// step st + 255 without escaping has made 256, and so has one that enters its disc (proved never
// to escape). A lane that is done is parked at z = c = 0, where it stays 0 without escaping,
// until it is given its next pixel.
// k holds a lane's state in one vector: its start st (0 or more) while it iterates, minus its
// count once it is done, -1 while it has no pixel.
// Refilling a lane costs more than a step, so a group takes new pixels once refillShare of its
// lanes are done (a lane waits at most that long for its next pixel).
#if defined(MANDEX_RENDER_LANE_REFILL_INL_H_) == defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_LANE_REFILL_INL_H_
#undef MANDEX_RENDER_LANE_REFILL_INL_H_
#else
#define MANDEX_RENDER_LANE_REFILL_INL_H_
#endif

#include <algorithm>
#include <cstdint>

#include "bits.h"
#include "bulb_discs-inl.h"
#include "double_step-inl.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

// Lanes of a group that are done before it takes new pixels: a quarter, at least one.
HWY_INLINE size_t refillShare(size_t lanes) { return lanes >= 4 ? lanes / 4 : 1; }

// What a group's lanes keep in memory: where each lane's count goes (-1 for no pixel), its c and
// its disc (radius squared s, -1 for none), loaded only where the discs are tested.
struct LaneBook {
    int at[maxDoubleLanes];
    double p[maxDoubleLanes], q[maxDoubleLanes];
    double ax[maxDoubleLanes], ay[maxDoubleLanes], s[maxDoubleLanes];
};

// The pixels that lanes take, in order: where the count goes, iterations made, c, iterate and
// disc of each.
struct PixelQueue {
    const int *at, *it;
    const float *p, *q, *x, *y;
    const double *ax, *ay, *s;
    int next, total;
};

// For the lanes of a group whose k says done (k < 0): writes the count of those that had a pixel
// and gives each the next pixel of the queue at step `step` (its start is step minus the
// iterations it made), or none when it is empty. nx, ny and nk get their iterate and k; the other
// lanes' entries are left as they are.
inline void refillLanes(size_t lanes, const double *k, LaneBook &book, PixelQueue &queue, int step,
                        uint8_t *out, double *nx, double *ny, double *nk) {
    // The done lanes as bits, so that only they are visited, without a branch on each lane.
    static_assert(maxDoubleLanes <= 64, "the done lanes' bits do not fit");
    uint64_t done = 0;
    for (size_t l = 0; l < lanes; ++l) done |= uint64_t(k[l] < 0) << l;
    for (; done != 0; done &= done - 1) {
        const size_t l = size_t(countrZero(done));
        if (book.at[l] >= 0) out[book.at[l]] = uint8_t(int(-k[l]) - 1);
        if (queue.next < queue.total) {
            const int t = queue.next++;
            book.at[l] = queue.at[t];
            book.p[l] = queue.p[t];
            book.q[l] = queue.q[t];
            book.ax[l] = queue.ax[t];
            book.ay[l] = queue.ay[t];
            book.s[l] = queue.s[t];
            nx[l] = queue.x[t];
            ny[l] = queue.y[t];
            nk[l] = step - queue.it[t];
        } else {
            book.at[l] = -1;
            book.s[l] = -1;
            nx[l] = ny[l] = 0;
            nk[l] = -1;
        }
    }
}

// Gives the done lanes of a group their next pixels (refillLanes) and sets their vectors: the
// iterate and its r, c and its bound, k. Done lanes' c is 0 (they are parked).
HWY_INLINE void refill(D d, V &x, V &y, V &r, V &p, V &q, V &cb, V &k, LaneBook &book,
                       PixelQueue &queue, int step, uint8_t *out) {
    double bk[maxDoubleLanes], nx[maxDoubleLanes] = {}, ny[maxDoubleLanes] = {},
                               nk[maxDoubleLanes] = {};
    hn::StoreU(k, d, bk);
    refillLanes(hn::Lanes(d), bk, book, queue, step, out, nx, ny, nk);
    const V zero = hn::Zero(d);
    const auto done = hn::Lt(k, zero);
    k = hn::IfThenElse(done, hn::LoadU(d, nk), k);
    x = hn::IfThenElse(done, hn::LoadU(d, nx), x);
    y = hn::IfThenElse(done, hn::LoadU(d, ny), y);
    r = hn::MulAdd(x, x, hn::Mul(y, y));
    const auto taken = hn::And(done, hn::Ge(k, zero));
    p = hn::IfThenElse(taken, hn::LoadU(d, book.p), p);
    q = hn::IfThenElse(taken, hn::LoadU(d, book.q), q);
    cb = boundOf(d, p, q);
}

// Marks the lanes of `now` that still iterate done with `count` (negative: -count is the
// count) and parks them at z = c = 0.
HWY_INLINE void finishLanes(D d, hn::Mask<D> now, V count, V &x, V &y, V &r, V &p, V &q, V &cb,
                            V &k) {
    now = hn::And(now, hn::Ge(k, hn::Zero(d)));
    k = hn::IfThenElse(now, count, k);
    parkLanes(now, x, y, r, p, q, cb);
}

// A group of the lanes that refill, likewise.
struct Lanes {
    V &x, &y, &r, &p, &q, &cb;
    V &k; // the lane's start, or minus its count once done (lane_refill-inl.h)
    LaneBook &book;
};

// Near 100 lines and kept whole, as the block loop is (column_blocks-inl.h), should it grow longer
// than 100 lines: its three groups' vectors live in registers across all of its steps.
// The pixels handed on by the blocks of a run of columns, on lanes that take the next one as soon
// as enough of their group are done; out is the first column's counts. Returns the
// lane-iterations made.
HWY_NOINLINE uint64_t runRefilled(D d, ColumnScratch &w, bool discs, uint8_t *out) {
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
    // The earliest start among the three groups' lanes, lane by lane, then over the lanes.
    const V none = hn::Set(d, double(INT32_MAX));
    auto updateLimit = [&]() {
        auto start = [&](V k)
                         MANDEX_INLINE_LAMBDA { return hn::IfThenElse(hn::Ge(k, zero), k, none); };
        double k[maxDoubleLanes];
        hn::StoreU(hn::Min(hn::Min(start(ka), start(kb)), start(kc)), d, k);
        double first = k[0];
        for (size_t l = 1; l < n; ++l) first = std::min(first, k[l]);
        limitAt = first < double(INT32_MAX) ? int(first) + iterationLimit - 1 : INT32_MAX;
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

} // namespace HWY_NAMESPACE
} // namespace mandex_escape
HWY_AFTER_NAMESPACE();

#endif // once per SIMD target
