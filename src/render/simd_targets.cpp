// The SIMD targets of the kernel and the CPU features each needs: the table that a new target
// is added to. The best one that the CPU runs is chosen at start-up, by our own checks rather than
// Highway's dispatch: its library's start-up calibrates timers for several milliseconds, a large
// part of a scripted run. A target runs where the CPU has every feature that Highway compiles it
// with.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "src/render/simd_targets.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "escape_probes.h"
#include "simd_targets.h"

// Each target's entry points, defined in escape_simd.cpp.
namespace mandex_escape {
namespace HWY_NAMESPACE {
extern const Kernel kernel;
} // namespace HWY_NAMESPACE
} // namespace mandex_escape

#if HWY_ONCE
#include <iterator>
#if HWY_ARCH_ARM_A64
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace {

using mandex_escape::Kernel;

struct Target {
    int64_t target;
    bool (*supported)(); // the features Highway compiles the target with
    const Kernel *kernel;
};

bool always() { return true; }
#if HWY_ARCH_X86
[[maybe_unused]] bool hasSsse3() { return __builtin_cpu_supports("ssse3"); }
[[maybe_unused]] bool hasSse4() {
    return hasSsse3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}
[[maybe_unused]] bool hasAvx2() {
    return hasSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
}
[[maybe_unused]] bool hasAvx3() {
    return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
#elif HWY_ARCH_ARM_A64
// Advanced SIMD is part of every arm64 CPU. Highway 1.0.3 compiles its NEON target with +crypto,
// but the kernel asks for no AES, PMULL or SHA operation and the compiler does not invent them:
// the test NeonKernel.UsesNoCryptoExtensionInstructions disassembles the built kernel and finds
// none. So it runs on CPUs without the crypto extension too, the Raspberry Pi 4's Cortex-A72.
[[maybe_unused]] bool hasNeon() { return getauxval(AT_HWCAP) & HWCAP_ASIMD; }
[[maybe_unused]] bool hasSve() { return getauxval(AT_HWCAP) & HWCAP_SVE; }
[[maybe_unused]] bool hasSve2() {
    const unsigned long hw2 = getauxval(AT_HWCAP2);
    return hasSve() && (hw2 & HWCAP2_SVE2) && (hw2 & HWCAP2_SVEAES);
}
// The SVE vector length in bytes, from the kernel (no SVE instruction needed to ask).
[[maybe_unused]] int sveBytes() {
    const int vl = prctl(PR_SVE_GET_VL);
    return vl < 0 ? 0 : vl & PR_SVE_VL_LEN_MASK;
}
// The targets specialised for one vector length.
[[maybe_unused]] bool hasSve256() { return hasSve() && sveBytes() == 32; }
[[maybe_unused]] bool hasSve2At128() { return hasSve2() && sveBytes() == 16; }
#endif

#define MANDEX_KERNEL(T, has)                                                                      \
    { HWY_##T, has, &mandex_escape::N_##T::kernel }
// Best first.
const Target targets[] = {
#if HWY_ARCH_X86
#if HWY_TARGETS & HWY_AVX3
    MANDEX_KERNEL(AVX3, hasAvx3),
#endif
#if HWY_TARGETS & HWY_AVX2
    MANDEX_KERNEL(AVX2, hasAvx2),
#endif
#if HWY_TARGETS & HWY_SSE4
    MANDEX_KERNEL(SSE4, hasSse4),
#endif
#if HWY_TARGETS & HWY_SSSE3
    MANDEX_KERNEL(SSSE3, hasSsse3),
#endif
#elif HWY_ARCH_ARM_A64
#if HWY_TARGETS & HWY_SVE2_128
    MANDEX_KERNEL(SVE2_128, hasSve2At128),
#endif
#if HWY_TARGETS & HWY_SVE_256
    MANDEX_KERNEL(SVE_256, hasSve256),
#endif
#if HWY_TARGETS & HWY_SVE2
    MANDEX_KERNEL(SVE2, hasSve2),
#endif
#if HWY_TARGETS & HWY_SVE
    MANDEX_KERNEL(SVE, hasSve),
#endif
#if HWY_TARGETS & HWY_NEON
    MANDEX_KERNEL(NEON, hasNeon),
#endif
#elif HWY_ARCH_WASM
// WebAssembly's 128-bit SIMD, two lanes of doubles (wasm_f64-inl.h): every browser that loads
// the module runs it, as the module itself needs it.
#if HWY_TARGETS & HWY_WASM
    MANDEX_KERNEL(WASM, always),
#endif
#endif
#if HWY_TARGETS & HWY_EMU128
    MANDEX_KERNEL(EMU128, always),
#endif
#if HWY_TARGETS & HWY_SCALAR
    MANDEX_KERNEL(SCALAR, always),
#endif
};
#undef MANDEX_KERNEL

const Target *best() {
#if HWY_ARCH_X86
    __builtin_cpu_init(); // we may run before libgcc's own constructor has filled in the features
#endif
    for (const Target &t : targets)
        if (t.supported()) return &t;
    return &targets[std::size(targets) - 1];
}

const Target *chosen = best(); // the target in use

} // namespace

const Kernel &mandex_escape::chosenKernel() { return *chosen->kernel; }

std::vector<int64_t> simdTargets() {
    std::vector<int64_t> all;
    for (const Target &t : targets)
        if (t.supported()) all.push_back(t.target);
    return all;
}

std::string simdTargetName() { return hwy::TargetName(chosen->target); }

std::string simdTargetName(int64_t target) { return hwy::TargetName(target); }

void useSimdTarget(int64_t target) {
    chosen = best();
    for (const Target &t : targets)
        if (t.target == target && t.supported()) chosen = &t;
}
#endif
