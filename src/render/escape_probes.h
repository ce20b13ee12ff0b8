// What the tests and the benchmark reach inside the SIMD kernel with: the kernel's own code run
// on batches of inputs (one step, the trap test, the bulb discs), its switches and its counters,
// and the choice of SIMD target. The program itself uses none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One iteration for n independent inputs, with the same code as columnCounts: the stored x and
// y, and whether the stored r reached 100. For the tests that compare it with the extended
// arithmetic.
void stepBatch(const float *xt, const float *yt, const float *p, const float *q, size_t n, float *x,
               float *y, uint8_t *escaped);

// The trap test alone, as columnCounts uses it: for each input, a disc of radius rho0 around the
// iterate (x, y) carried along the orbit of c = p + iq for up to `steps` steps; trapped[i] is the
// first step after which the disc lies in the first one (the orbit provably never leaves it), or 0.
void trapBatch(const float *x, const float *y, const float *p, const float *q, size_t n,
               double rho0, int steps, int *trapped);

// The discs from c alone that columnCounts uses in the main cardioid and the large bulb: for each
// c = p[i] + i q[i], a centre (ax, ay) and a radius squared rho2 (negative for no disc) such that
// the step taken twice maps the disc into itself, so that an orbit that enters it never escapes.
void bulbDiscBatch(const float *p, const float *q, size_t n, double *ax, double *ay, double *rho2);

// The cell proofs that columnCounts tries on runs of rows of a column: for each cell (every
// c = p[i] + iq with qlo[i] <= q <= qhi[i]), whether every pixel of it provably never escapes
// (proved), and else a centre (ax, ay) and a radius squared rho2 (negative for none) of a disc
// that the step maps into itself, after some steps, for every c of the cell.
void cellBatch(const float *p, const float *qlo, const float *qhi, size_t n, uint8_t *proved,
               double *ax, double *ay, double *rho2);

// Turns the early exits (exact cycles, trap discs and bulb discs) on or off; on as built.
void useEarlyExits(bool on);

// Lane-iterations made by columnCounts so far, over all threads (idle lanes included).
uint64_t laneSteps();
// Steps of the cells' orbits in doubles made by columnCounts so far, times the lanes that made
// them, over all threads.
uint64_t cellSteps();

// Multiplies the margins within which a lane's step is redone in extended arithmetic (1 as built).
// Wider margins only make fallbacks more common; tests use it to exercise them.
void widenExactMargin(double factor);

// How many lane-iterations were redone in extended arithmetic because doubles could not decide
// them.
uint64_t exactFallbacks();

// The SIMD targets this binary has and this CPU runs, best first; and the one in use.
std::vector<int64_t> simdTargets();
std::string simdTargetName();
// A target's name, as Highway spells it ("SSE4", "NEON", "WASM", "EMU128").
std::string simdTargetName(int64_t target);
// Runs on `target` from now on (one of simdTargets(); 0 for the best).
void useSimdTarget(int64_t target);
