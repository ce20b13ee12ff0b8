// The renderer's inner loop: z <- z^2 + c for several pixels at once in SIMD lanes of doubles,
// compiled for each SIMD target (Highway's foreach_target: AVX-512, AVX2, SSE4 and SSSE3 on x86-64;
// SVE2 at 128 bits, SVE at 256, SVE2, SVE and NEON on arm64; WASM's SIMD in the page; plain C++
// everywhere) and chosen at run time (simd_targets.cpp, which lists them).
// Every count is the one the extended arithmetic of fractalColor gives; the argument for each part
// stands at the top of its file:
//   double_step-inl.h    why a step in doubles stores the x87's floats, and when it is redone;
//   trap_windows-inl.h   the bound on a rounded step, and discs carried along an orbit;
//   cell_proofs-inl.h    runs of rows proved never to escape at once, and their cells' discs;
//   bulb_discs-inl.h     discs around the cycle of the main cardioid and the large bulb;
//   column_blocks-inl.h  why a column's blocks of lanes count exactly, and what they hand on;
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

#include <cstdint>

#include "column_blocks-inl.h"
#include "escape_batches-inl.h"
#include "lane_refill-inl.h"
#include "escape_probes.h"
#include "simd_targets.h"

HWY_BEFORE_NAMESPACE();
namespace mandex_escape {
namespace HWY_NAMESPACE {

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
