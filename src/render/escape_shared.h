// What the SIMD kernel's targets share, compiled once: its switches and counters, the size of its
// lane buffers, and the table of one target's entry points.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <hwy/detect_compiler_arch.h>
#include <vector>

namespace mandex_escape {

// Lane steps redone in extended arithmetic, over all threads.
inline std::atomic<uint64_t> fallbackCount{0};
// Widens the error bound and the band around 100 (tests use it to make fallbacks common).
inline double marginScale = 1.0;
// Whether lanes that provably never escape stop early.
inline bool earlyExits = true;
// Lane-iterations made, over all threads (parked and idle lanes included): for the benchmark.
inline std::atomic<uint64_t> laneStepCount{0};
// Steps of the cells' reference orbits, times the lanes that made them: for the benchmark.
inline std::atomic<uint64_t> cellStepCount{0};

// For the kernel's lambdas that run at every step: inlined like its HWY_INLINE functions.
#define MANDEX_INLINE_LAMBDA __attribute__((always_inline))

// The widest vectors: 512-bit on x86-64, up to 2048-bit SVE on arm64.
constexpr size_t maxDoubleLanes = (HWY_ARCH_ARM_A64 ? 2048 : 512) / 64;

// One SIMD target's entry points, as escape.h and escape_probes.h describe them.
struct Kernel {
    void (*columns)(float p, const float *q, int rows, uint8_t *out);
    void (*steps)(const float *xt, const float *yt, const float *p, const float *q, size_t n,
                  float *x, float *y, uint8_t *escaped);
    void (*traps)(const float *x, const float *y, const float *p, const float *q, size_t n,
                  double rho0, int steps, int *trapped);
    void (*discs)(const float *p, const float *q, size_t n, double *ax, double *ay, double *rho2);
    void (*cells)(const float *p, const float *qlo, const float *qhi, size_t n, uint8_t *proved,
                  double *ax, double *ay, double *rho2);
};

// A column's work beyond its pixels' lanes, kept by each thread from column to column: the
// pixels still to iterate (their rows, q and discs, in the order lanes take them), each row's
// disc from its cell, and the cells still to try.
struct ColumnScratch {
    std::vector<int> row;
    std::vector<float> q;
    std::vector<double> ax, ay, s;
    std::vector<double> cellAx, cellAy, cellS; // by row: the disc of the row's cell, or s = -1
    std::vector<uint8_t> state;                // by row: 0 to iterate, 1 proved
    std::vector<int> cells, split;             // first and end rows of cells, one after the other
};
inline thread_local ColumnScratch columnScratch;

} // namespace mandex_escape
