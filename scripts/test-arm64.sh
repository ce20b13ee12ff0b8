#!/usr/bin/env bash
# Cross-builds mandex for arm64 in build-arm64/ (the presets "arm64") and runs its test suite
# under qemu-aarch64 (the window tests left out): on an SVE2 CPU with 512-bit vectors, then the
# SIMD checks again with 256-bit and 128-bit vectors, which have kernels of their own (the test
# presets arm64-sve256 and arm64-sve128), and on the Raspberry Pi 4's Cortex-A72 (NEON, no SVE: the
# test preset arm64-neon). Then the full-size pictures of a table of key scripts from the arm64
# mandex (on a NEON-only CPU) against the native build/mandex, and the arm64 Debian package
# (scripts/test-package.sh build-arm64: checked, and as root installed, run and removed).
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
bash scripts/setup.sh --arm64
# The workflow preset: configure, build, then the test presets arm64, arm64-sve256, arm64-sve128
# and arm64-neon.
cmake --workflow --preset arm64

if [ -x build/tests/mandex_tests ]; then
  echo "The arm64 mandex against build/mandex"
  # build-arm64/emulator runs a program with the toolchain file's emulator command.
  MANDEX_OTHER_BUILD="$PWD/build-arm64/emulator -cpu neoverse-n1 $PWD/build-arm64/mandex" \
    build/tests/mandex_tests --gtest_filter='OtherBuild.*' --gtest_brief=1
  echo "The arm64 Debian package"
  bash scripts/test-package.sh build-arm64
else
  echo "mandex: no native build/ to compare the arm64 pictures with; bash scripts/build.sh" >&2
  exit 1
fi
