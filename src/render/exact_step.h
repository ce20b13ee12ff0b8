// One iteration's three stored values as the x87 computes them: each operation with a 64-bit
// significand (Extended), the result rounded to float when stored. The templates take the
// arithmetic as a parameter so that the tests and the benchmark can set the portable one beside
// the hardware's. With PortableExtended each expression is one fused routine (portable_step.h)
// with the same bits as its operations one by one; stepByOperations keeps those for comparison.
#pragma once

#include <type_traits>

#include "extended.h"
#include "portable_step.h"

// The arithmetic E, or E operation by operation even where a fused routine stands in for it.
template <class E> struct stepByOperations {};

namespace exact_step_detail {
template <class E> struct arithmetic {
    using type = E;
    static constexpr bool fused = std::is_same_v<E, PortableExtended>;
};
template <class E> struct arithmetic<stepByOperations<E>> {
    using type = E;
    static constexpr bool fused = false;
};
} // namespace exact_step_detail

// x <- xt*xt - yt*yt + p
template <class A = Extended> inline float stepX(float xt, float yt, float p) {
    using E = typename exact_step_detail::arithmetic<A>::type;
    if constexpr (exact_step_detail::arithmetic<A>::fused)
        return portable_step::stepX(xt, yt, p);
    else
        return float(E(xt) * E(xt) - E(yt) * E(yt) + E(p));
}

// y <- (2.0*xt)*yt + q
template <class A = Extended> inline float stepY(float xt, float yt, float q) {
    using E = typename exact_step_detail::arithmetic<A>::type;
    if constexpr (exact_step_detail::arithmetic<A>::fused)
        return portable_step::stepY(xt, yt, q);
    else
        return float(E(2.0) * E(xt) * E(yt) + E(q));
}

// r <- x*x + y*y
template <class A = Extended> inline float stepR(float x, float y) {
    using E = typename exact_step_detail::arithmetic<A>::type;
    if constexpr (exact_step_detail::arithmetic<A>::fused)
        return portable_step::stepR(x, y);
    else
        return float(E(x) * E(x) + E(y) * E(y));
}
