// Functions named as Highway names its NEON code, using the crypto extension (and one double-lane
// multiply, as the kernel has): the disassembly check of tests/neon_kernel_instructions.sh must
// report each of its instructions.
#include <arm_neon.h>

namespace mandex_escape::N_NEON {
float64x2_t probeMul(float64x2_t a, float64x2_t b) { return vmulq_f64(a, b); }
uint8x16_t probeAes(uint8x16_t a, uint8x16_t b) { return vaeseq_u8(a, b); }
poly128_t probePmull(poly64_t a, poly64_t b) { return vmull_p64(a, b); }
uint32x4_t probeSha(uint32x4_t a, uint32x4_t b, uint32x4_t c) { return vsha256hq_u32(a, b, c); }
} // namespace mandex_escape::N_NEON
