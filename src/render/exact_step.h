// One iteration's three stored values as the x87 computes them: each operation with a 64-bit
// significand (Extended), the result rounded to float when stored. The templates take the
// arithmetic as a parameter so that the tests and the benchmark can set the portable one beside
// the hardware's.
#pragma once

#include "extended.h"

// x <- xt*xt - yt*yt + p
template <class E = Extended> inline float stepX(float xt, float yt, float p) {
    return float(E(xt) * E(xt) - E(yt) * E(yt) + E(p));
}

// y <- (2.0*xt)*yt + q
template <class E = Extended> inline float stepY(float xt, float yt, float q) {
    return float(E(2.0) * E(xt) * E(yt) + E(q));
}

// r <- x*x + y*y
template <class E = Extended> inline float stepR(float x, float y) {
    return float(E(x) * E(x) + E(y) * E(y));
}
