// One iteration's three stored values as the x87 computed them: each operation with a 64-bit
// significand (long double on x86-64), the result rounded to float when stored.
#pragma once

using Extended = long double;

// x <- xt*xt - yt*yt + p
inline float stepX(float xt, float yt, float p) {
    return float(Extended(xt) * Extended(xt) - Extended(yt) * Extended(yt) + Extended(p));
}

// y <- (2.0*xt)*yt + q
inline float stepY(float xt, float yt, float q) {
    return float(Extended(2.0) * Extended(xt) * Extended(yt) + Extended(q));
}

// r <- x*x + y*y
inline float stepR(float x, float y) {
    return float(Extended(x) * Extended(x) + Extended(y) * Extended(y));
}
