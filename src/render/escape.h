// Escape counts with SIMD lanes of doubles, identical to the extended arithmetic of
// fractalColor: the kernel's entry points for the program, a column or a run of columns
// (escape_probes.h has those of the tests and the benchmark).
#pragma once

#include <cstddef>
#include <cstdint>

// The iteration limit and the escape threshold on |z|^2 = r, for the plain loop and the kernel.
constexpr int iterationLimit = 256;
constexpr float escapeThreshold = 100.0f;

// Rows are computed in groups; q and the output need this many entries beyond the last row.
constexpr int escapeRowPadding = 96; // three groups of the widest vectors (2048-bit SVE)

// For the column at p, (escape count - 1), 0..255, of every row y < rows, into out[y]. q[y] is
// the row's q; q and out must have rows + escapeRowPadding entries (the extra ones are scratch).
void columnCounts(float p, const float *q, int rows, uint8_t *out);

// The same for `columns` columns at p[0] .. p[columns - 1] at once, the counts of column j at
// out + j * stride (stride >= rows + escapeRowPadding). Faster than a column at a time: the
// slowest pixels of all of them share the lanes.
void columnRunCounts(const float *p, int columns, const float *q, int rows, uint8_t *out,
                     size_t stride);
