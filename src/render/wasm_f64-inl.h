// Lanes of doubles for Highway's WebAssembly target, compiled once per SIMD target and empty on
// all but that one: the operations on f64x2 that Highway 1.0.3 leaves out (it has the masks,
// loads, stores and bit operations for any lane type, but no arithmetic, comparison or float
// conversion for doubles), so that the kernel's own files compile for WebAssembly unchanged.
// Only what the kernel uses is here; a kernel that uses another operation on doubles fails to
// compile for the page until it is added, in the same way.
//
// Why it keeps the kernel's bits. WebAssembly's f64x2 add, sub, mul, div and sqrt are IEEE 754's,
// rounded to nearest with ties to even, and its f32x4.demote_f64x2_zero rounds to float the same
// way with subnormals (WebAssembly never flushes them), as the x86 conversion unit does. MulAdd is
// a product and then a sum, two roundings, as on SSE4 and the scalar target (WebAssembly's SIMD
// has no fused multiply-add outside relaxed SIMD, whose results vary by machine): the kernel's
// bounds allow either. Min and Max are x86's: Min(a, b) is a < b ? a : b, Max(a, b) is
// a > b ? a : b (WebAssembly's pmin and pmax with the operands swapped), so a NaN or a pair of
// zeros gives what SSE4 and AVX give.
#if defined(MANDEX_RENDER_WASM_F64_INL_H_) == defined(HWY_TARGET_TOGGLE) // once per SIMD target
#ifdef MANDEX_RENDER_WASM_F64_INL_H_
#undef MANDEX_RENDER_WASM_F64_INL_H_
#else
#define MANDEX_RENDER_WASM_F64_INL_H_
#endif

#include <hwy/highway.h>

#if HWY_TARGET == HWY_WASM
HWY_BEFORE_NAMESPACE();
namespace hwy {
namespace HWY_NAMESPACE {

template <size_t N, HWY_IF_LE128(double, N)>
HWY_API Vec128<double, N> Set(Simd<double, N, 0> /* tag */, const double t) {
    return Vec128<double, N>{wasm_f64x2_splat(t)};
}

// ------------------------------ Arithmetic

template <size_t N>
HWY_API Vec128<double, N> operator+(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Vec128<double, N>{wasm_f64x2_add(a.raw, b.raw)};
}
template <size_t N>
HWY_API Vec128<double, N> operator-(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Vec128<double, N>{wasm_f64x2_sub(a.raw, b.raw)};
}
template <size_t N>
HWY_API Vec128<double, N> operator*(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Vec128<double, N>{wasm_f64x2_mul(a.raw, b.raw)};
}
template <size_t N>
HWY_API Vec128<double, N> operator/(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Vec128<double, N>{wasm_f64x2_div(a.raw, b.raw)};
}

// mul * x + add, rounded twice.
template <size_t N>
HWY_API Vec128<double, N> MulAdd(const Vec128<double, N> mul, const Vec128<double, N> x,
                                 const Vec128<double, N> add) {
    return mul * x + add;
}
// add - mul * x, rounded twice.
template <size_t N>
HWY_API Vec128<double, N> NegMulAdd(const Vec128<double, N> mul, const Vec128<double, N> x,
                                    const Vec128<double, N> add) {
    return add - mul * x;
}

template <size_t N> HWY_API Vec128<double, N> Sqrt(const Vec128<double, N> v) {
    return Vec128<double, N>{wasm_f64x2_sqrt(v.raw)};
}

template <size_t N> HWY_API Vec128<double, N> Abs(const Vec128<double, N> v) {
    return Vec128<double, N>{wasm_f64x2_abs(v.raw)};
}

// a < b ? a : b, as x86's minpd.
template <size_t N>
HWY_API Vec128<double, N> Min(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Vec128<double, N>{wasm_f64x2_pmin(b.raw, a.raw)};
}
// a > b ? a : b, as x86's maxpd.
template <size_t N>
HWY_API Vec128<double, N> Max(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Vec128<double, N>{wasm_f64x2_pmax(b.raw, a.raw)};
}

// ------------------------------ Comparisons

template <size_t N>
HWY_API Mask128<double, N> operator==(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Mask128<double, N>{wasm_f64x2_eq(a.raw, b.raw)};
}
template <size_t N>
HWY_API Mask128<double, N> operator!=(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Mask128<double, N>{wasm_f64x2_ne(a.raw, b.raw)};
}
template <size_t N>
HWY_API Mask128<double, N> operator<(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Mask128<double, N>{wasm_f64x2_lt(a.raw, b.raw)};
}
template <size_t N>
HWY_API Mask128<double, N> operator<=(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Mask128<double, N>{wasm_f64x2_le(a.raw, b.raw)};
}
template <size_t N>
HWY_API Mask128<double, N> operator>(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Mask128<double, N>{wasm_f64x2_gt(a.raw, b.raw)};
}
template <size_t N>
HWY_API Mask128<double, N> operator>=(const Vec128<double, N> a, const Vec128<double, N> b) {
    return Mask128<double, N>{wasm_f64x2_ge(a.raw, b.raw)};
}

// ------------------------------ Between float and double

template <size_t N, HWY_IF_LE128(double, N)>
HWY_API Vec128<double, N> PromoteTo(Simd<double, N, 0> /* tag */, const Vec128<float, N> v) {
    return Vec128<double, N>{wasm_f64x2_promote_low_f32x4(v.raw)};
}

// Rounded to nearest float, ties to even, subnormals included.
template <size_t N>
HWY_API Vec128<float, N> DemoteTo(Simd<float, N, 0> /* tag */, const Vec128<double, N> v) {
    return Vec128<float, N>{wasm_f32x4_demote_f64x2_zero(v.raw)};
}

} // namespace HWY_NAMESPACE
} // namespace hwy
HWY_AFTER_NAMESPACE();
#endif // HWY_TARGET == HWY_WASM

#endif // once per SIMD target
