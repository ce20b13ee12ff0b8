// The renderer's inner loop: z <- z^2 + c for several pixels at once in SIMD lanes of doubles,
// compiled for each SIMD target (Highway's foreach_target) and chosen at run time.
//
// Why doubles give the x87's bits. Every iterate and every c is a float. The products xt*xt,
// yt*yt, (2*xt)*yt, x*x and y*y have at most 48 significant bits, so they are exact in double,
// as on the x87 (and a fused multiply-add with an exact product rounds exactly like the add).
// What remains is, for each stored value, a short sum of exact terms E:
//   x: E = xt*xt - yt*yt + p. The x87 rounds twice to 64 bits; we compute s = (xx + p) - yy,
//      rounding twice to 53 bits (any order does, as long as the bound below covers it);
//   y: E = 2*xt*yt + q and r: E = x*x + y*y, one rounding each.
// Each rounding is off by at most 2^-53 (double) or 2^-64 (x87) times its result. With
// rt = xt^2 + yt^2 (the previous r), |xx + p|, |xx - yy| and |s| are at most rt + |p|, and
// |2*xt*yt| <= rt, so the double s and the x87's value both lie within 2^-52 * (rt + |c|) of E.
// Doubles do not underflow here: the smallest nonzero product of floats is 2^-298.
// We take e = 2^-50 * (2 rt + max(|p|, |q|)), at least four times that, which also covers the
// rounding of rt and of s - e and s + e themselves, and round both s - e and s + e to float
// with the conversion unit (exact float rounding, subnormals included). Rounding to float is
// monotonic, so when both ends give the same float, every value between them, E, the double s
// and the x87's value among them, is stored as that float: this holds across binade edges and
// for subnormal results alike. When the ends differ, a float rounding boundary lies within e
// and the step is redone in long double. A zero s is exact (a double sum of these terms is 0
// only when E is 0), and the sign of a zero never changes a count: it meets only squares,
// products and sums with c. Fallbacks are rare: about 2^-26 (2 rt + |c|) / |s| a step.
// r decides only the escape test r >= 100 on the stored float. The floats next to 100 are
// 100 - 2^-17 and 100; values from M = 100 - 2^-18 (the midpoint, which ties to the even 100)
// upward store as 100 or more, so the test is "exact r >= M". The double r is within
// 2^-53 * 128 of exact here; outside a band of 2^-40 around M the double decides, inside it the
// lane's r is recomputed in long double.
// A lane that has escaped is parked at z = c = 0, where it stays exactly 0 without escaping, so
// the loop needs no masks.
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
// Lane steps redone in long double, over all threads.
static std::atomic<uint64_t> fallbackCount{0};
// Widens the error bound and the band around 100 (tests use it to make fallbacks common).
static double marginScale = 1.0;
constexpr size_t maxDoubleLanes = 8; // 512-bit vectors, the widest x86 has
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

// The new iterate of a group of lanes.
struct Iterate {
    V x, y;
};

// Redoes the step in long double for every lane (this is rare, and lanes are few). By value, so
// that the caller's vectors can stay in registers on the path that does not come here.
HWY_NOINLINE Iterate exactXY(D d, V xt, V yt, V p, V q) {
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
    return {hn::LoadU(d, bx), hn::LoadU(d, by)};
}

// Decides r >= 100 in long double for every lane: 200 where it is, 0 where not.
HWY_NOINLINE V exactR(D d, V x, V y) {
    double bx[maxDoubleLanes], by[maxDoubleLanes], br[maxDoubleLanes];
    hn::StoreU(x, d, bx);
    hn::StoreU(y, d, by);
    for (size_t i = 0; i < hn::Lanes(d); ++i)
        br[i] = stepR(float(bx[i]), float(by[i])) < 100.0f ? 0.0 : 200.0;
    fallbackCount.fetch_add(hn::Lanes(d), std::memory_order_relaxed);
    return hn::LoadU(d, br);
}

// The constants of step(), in registers.
struct StepConsts {
    V scale2, low, high;
    explicit StepConsts(D d)
        : scale2(hn::Set(d, 2 * errorScale * marginScale)),
          low(hn::Set(d, escapeBoundary - escapeBand * marginScale)),
          high(hn::Set(d, escapeBoundary + escapeBand * marginScale)) {}
};

// errorScale * max(|p|, |q|): the part of the error bound that c contributes.
HWY_INLINE V boundOf(D d, V p, V q) {
    return hn::Mul(hn::Max(hn::Abs(p), hn::Abs(q)), hn::Set(d, errorScale * marginScale));
}

// One iteration: x and y become the stored floats of the next iterate (as doubles) and r, which
// holds the previous iterate's x*x + y*y, the new one. cb is boundOf(p, q).
HWY_INLINE void step(D d, const StepConsts &k, V &x, V &y, V &r, V p, V q, V cb) {
    const DF df;
    const V sx = hn::NegMulAdd(y, y, hn::MulAdd(x, x, p)); // (xx + p) - yy: see the bound above
    const V sy = hn::MulAdd(hn::Add(x, x), y, q);
    const V e = hn::MulAdd(r, k.scale2, cb);
    const auto fx = hn::DemoteTo(df, hn::Sub(sx, e));
    const auto fy = hn::DemoteTo(df, hn::Sub(sy, e));
    const auto sure = hn::And(hn::Eq(fx, hn::DemoteTo(df, hn::Add(sx, e))),
                              hn::Eq(fy, hn::DemoteTo(df, hn::Add(sy, e))));
    if (HWY_LIKELY(hn::AllTrue(df, sure))) {
        x = hn::PromoteTo(d, fx);
        y = hn::PromoteTo(d, fy);
    } else {
        const Iterate z = exactXY(d, x, y, p, q);
        x = z.x;
        y = z.y;
    }
    r = hn::MulAdd(x, x, hn::Mul(y, y));
}

// Which lanes have a stored r of 100 or more: the double decides outside the band around the
// boundary, long double inside it.
HWY_INLINE hn::Mask<D> escapedOf(D d, const StepConsts &k, V x, V y, V r) {
    const auto sure = hn::Ge(r, k.high);
    const auto close = hn::AndNot(sure, hn::Ge(r, k.low));
    if (HWY_LIKELY(hn::AllFalse(d, close))) return sure;
    return hn::Or(sure, hn::And(hn::Ge(exactR(d, x, y), k.high), close));
}

// A group of lanes: consecutive rows of one column.
struct Group {
    V x, y, r, p, q, cb;
    V n; // iterations made, for the lanes that have escaped; 0 for the others
};

HWY_INLINE void startGroup(D d, V p, const float *q, Group &g) {
    const DF df;
    g.x = g.y = g.r = g.n = hn::Zero(d);
    g.p = p;
    g.q = hn::PromoteTo(d, hn::LoadU(df, q));
    g.cb = boundOf(d, g.p, g.q);
}

// After iteration i (counted from 0), when some lane's r may have reached 100: records the
// count of the lanes that escaped and parks them. Returns whether any lane still iterates.
HWY_INLINE bool settle(D d, const StepConsts &k, Group &g, int i) {
    const auto escaped = escapedOf(d, k, g.x, g.y, g.r);
    g.n = hn::IfThenElse(escaped, hn::Set(d, double(i + 1)), g.n);
    g.x = hn::IfThenZeroElse(escaped, g.x);
    g.y = hn::IfThenZeroElse(escaped, g.y);
    g.r = hn::IfThenZeroElse(escaped, g.r);
    g.p = hn::IfThenZeroElse(escaped, g.p);
    g.q = hn::IfThenZeroElse(escaped, g.q);
    g.cb = hn::IfThenZeroElse(escaped, g.cb);
    return !hn::AllTrue(d, hn::Ne(g.n, hn::Zero(d)));
}

// Several groups of lanes at a time, so that one group's long chain of dependent operations
// overlaps the others'.
template <int G> HWY_INLINE void columnGroups(float p, const float *q, int rows, uint8_t *out) {
    const D d;
    const size_t n = hn::Lanes(d);
    const V vp = hn::Set(d, double(p));
    const StepConsts k(d);
    double counts[maxDoubleLanes];
    for (int y0 = 0; y0 < rows; y0 += int(G * n)) {
        Group g[G];
        for (int j = 0; j < G; ++j) startGroup(d, vp, q + y0 + j * n, g[j]);
        for (int i = 0; i < 256; ++i) {
            for (int j = 0; j < G; ++j) step(d, k, g[j].x, g[j].y, g[j].r, g[j].p, g[j].q, g[j].cb);
            V top = g[0].r;
            for (int j = 1; j < G; ++j) top = hn::Max(top, g[j].r);
            if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Ge(top, k.low)))) {
                bool going = false;
                for (int j = 0; j < G; ++j) going = settle(d, k, g[j], i) || going;
                if (!going) break;
            }
        }
        for (int j = 0; j < G; ++j) {
            // Lanes with no count made all 256 iterations.
            const V nj = hn::IfThenElse(hn::Eq(g[j].n, hn::Zero(d)), hn::Set(d, 256.0), g[j].n);
            hn::StoreU(nj, d, counts);
            for (size_t l = 0; l < n; ++l)
                out[size_t(y0) + j * n + l] = uint8_t(int(counts[l]) - 1);
        }
    }
}

// Three groups hide the latency of a step on the machines we measured; more only add spills.
constexpr int groupsAtOnce = 3;
static_assert(groupsAtOnce * maxDoubleLanes <= escapeRowPadding, "row padding is too small");

void ColumnCounts(float p, const float *q, int rows, uint8_t *out) {
    columnGroups<groupsAtOnce>(p, q, rows, out);
}

void StepBatch(const float *xt, const float *yt, const float *p, const float *q, size_t count,
               float *x, float *y, uint8_t *escaped) {
    const D d;
    const DF df;
    const size_t n = hn::Lanes(d);
    const StepConsts k(d);
    float bx[maxDoubleLanes], by[maxDoubleLanes];
    double be[maxDoubleLanes];
    for (size_t i = 0; i < count; i += n) {
        const size_t m = count - i < n ? count - i : n;
        auto load = [&](const float *a) {
            float b[maxDoubleLanes] = {};
            for (size_t j = 0; j < m; ++j) b[j] = a[i + j];
            return hn::PromoteTo(d, hn::LoadU(df, b));
        };
        V vx = load(xt), vy = load(yt);
        const V vp = load(p), vq = load(q);
        V r = hn::MulAdd(vx, vx, hn::Mul(vy, vy));
        step(d, k, vx, vy, r, vp, vq, boundOf(d, vp, vq));
        hn::StoreU(hn::DemoteTo(df, vx), df, bx);
        hn::StoreU(hn::DemoteTo(df, vy), df, by);
        hn::StoreU(hn::VecFromMask(d, escapedOf(d, k, vx, vy, r)), d, be);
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
// calibrates timers for several milliseconds, a large part of a scripted run.
namespace {

using ColumnsFn = void (*)(float, const float *, int, uint8_t *);
using StepsFn = void (*)(const float *, const float *, const float *, const float *, size_t,
                         float *, float *, uint8_t *);

struct Kernel {
    int64_t target;
    bool (*supported)(); // the features Highway compiles the target with
    ColumnsFn columns;
    StepsFn steps;
};

bool always() { return true; }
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

#define MANDEX_KERNEL(T, has)                                                                      \
    { HWY_##T, has, mandex_escape::N_##T::ColumnCounts, mandex_escape::N_##T::StepBatch }
// Best first.
const Kernel kernels[] = {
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
#if HWY_TARGETS & HWY_EMU128
    MANDEX_KERNEL(EMU128, always),
#endif
#if HWY_TARGETS & HWY_SCALAR
    MANDEX_KERNEL(SCALAR, always),
#endif
};
#undef MANDEX_KERNEL

const Kernel *best() {
    __builtin_cpu_init(); // we may run before libgcc's own constructor has filled in the features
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

void widenExactMargin(double factor) { marginScale = factor; }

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
