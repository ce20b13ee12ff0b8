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

// Three groups of lanes at a time (a, b, c), so that one group's long chain of dependent
// operations overlaps the others'; three hide the latency of a step on the machines we measured,
// more only add spills.
constexpr int groupsAtOnce = 3;

// One SIMD target's entry points, as escape.h and escape_probes.h describe them.
struct Kernel {
    void (*columns)(const float *p, int columns, const float *q, int rows, uint8_t *out,
                    size_t stride);
    void (*steps)(const float *xt, const float *yt, const float *p, const float *q, size_t n,
                  float *x, float *y, uint8_t *escaped);
    void (*traps)(const float *x, const float *y, const float *p, const float *q, size_t n,
                  double rho0, int steps, int *trapped);
    void (*discs)(const float *p, const float *q, size_t n, double *ax, double *ay, double *rho2);
    void (*cells)(const float *p, const float *qlo, const float *qhi, size_t n, uint8_t *proved,
                  double *ax, double *ay, double *rho2);
};

// A column's work beyond its pixels' lanes, kept by each thread from column to column: by row, the
// counts that cells proved and the discs of the rows' cells; the cells still to try; the pixels
// that blocks of lanes hand on.
struct ColumnScratch {
    std::vector<double> proved;                // by row: 256 where proved, else 0
    std::vector<double> cellAx, cellAy, cellS; // by row: the disc of the row's cell, or s = -1
    std::vector<int> cells, split;             // first and end rows of cells, one after the other
    std::vector<int> touched;                  // likewise, the cells proved or with a disc
    // The thread's previous column: its p, the step from the one before, its rows, whether cells
    // proved something or gave a disc in it and whether any of its pixels made all 256 iterations
    // (hints where to try them: never a count).
    double lastP = 0, lastStep = 0;
    int lastRows = -1, untried = 0;
    bool cellsPaid = true, lastInside = true;
    // The pixels handed on by blocks of lanes that were mostly done: where the count goes (from
    // the first column's counts), iterations made, c, iterate and disc of each.
    std::vector<int> moreAt, moreIt;
    std::vector<float> moreP, moreQ, moreX, moreY;
    std::vector<double> moreAx, moreAy, moreS;
};
inline thread_local ColumnScratch columnScratch;

} // namespace mandex_escape
