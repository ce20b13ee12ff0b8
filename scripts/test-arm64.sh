#!/usr/bin/env bash
# Cross-builds mandex for arm64 in build-arm64/ and runs its test suite under qemu-aarch64 (the
# window tests left out): on an SVE2 CPU with 512-bit vectors, then the SIMD checks again with
# 256-bit and 128-bit vectors, which have kernels of their own. Then the full-size pictures of a
# table of key scripts from the arm64 mandex (on a NEON-only CPU) against the native build/mandex.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
bash scripts/setup.sh --arm64
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-arm64 -j "$jobs" >/dev/null
emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)

(cd build-arm64 && MANDEX_SOAK_RUNS=50 ctest --output-on-failure -j "$jobs")
for bytes in 32 16; do
  echo "SIMD checks with $((bytes * 8))-bit SVE vectors"
  (cd build-arm64 && QEMU_CPU="max,sve-default-vector-length=$bytes" \
     ctest --output-on-failure -j "$jobs" -R 'EachTarget|FastRenderer')
done

if [ -x build/tests/mandex_tests ]; then
  echo "The arm64 mandex against build/mandex"
  MANDEX_OTHER_BUILD="${emulator[*]} -cpu neoverse-n1 $PWD/build-arm64/mandex" \
    build/tests/mandex_tests --gtest_filter='OtherBuild.*' --gtest_brief=1
else
  echo "mandex: no native build/ to compare the arm64 pictures with; bash scripts/build.sh" >&2
  exit 1
fi
