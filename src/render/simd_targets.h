// The SIMD target that the kernel runs on: the best one that this binary has and this CPU runs,
// or the one a test or the benchmark asks for (escape_probes.h).
#pragma once

#include "escape_shared.h"

namespace mandex_escape {

// The entry points of the target in use.
const Kernel &chosenKernel();

} // namespace mandex_escape
