// What the SIMD kernel's targets share, compiled once: its switches and counters, the size of its
// lane buffers, and the table of one target's entry points.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <hwy/detect_compiler_arch.h>

namespace mandex_escape {

// Lane steps redone in extended arithmetic, over all threads.
inline std::atomic<uint64_t> fallbackCount{0};
// Widens the error bound and the band around 100 (tests use it to make fallbacks common).
inline double marginScale = 1.0;
// Whether lanes that provably never escape stop early.
inline bool earlyExits = true;
// Lane-iterations made, over all threads (parked lanes included): for the benchmark.
inline std::atomic<uint64_t> laneStepCount{0};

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
};

} // namespace mandex_escape
