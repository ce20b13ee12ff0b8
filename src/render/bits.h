// A value's bits read as another type of the same size, as std::bit_cast does; the compiler's own
// builtin, which std::bit_cast is made of, because emscripten's C++ library (3.1.6) lacks it.
#pragma once

template <class To, class From> constexpr To bitCast(const From &from) {
    static_assert(sizeof(To) == sizeof(From), "bitCast needs types of the same size");
    return __builtin_bit_cast(To, from);
}

// The number of leading zero bits of v (64 when v is 0), as std::countl_zero, which emscripten's
// C++ library lacks too.
constexpr int countlZero(unsigned long long v) { return v ? __builtin_clzll(v) : 64; }

// The number of trailing zero bits of v (64 when v is 0), as std::countr_zero.
constexpr int countrZero(unsigned long long v) { return v ? __builtin_ctzll(v) : 64; }
