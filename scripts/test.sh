#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; builds and checks the Debian
# package (installing, running and removing it when run as root); the web page's tests in headless
# chromium (its pictures against the native program's); then the same suite built with
# the portable extended arithmetic (on x86-64, where the x87 is the default), the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, the arm64 build's suite under emulation
# (on x86-64), and the driver-file, key-decoder and answer fuzzers for 30 seconds each.
# Each stage runs a workflow preset of CMakePresets.json (configure, build, test); they carry no
# job count, so CMake's and CTest's variables give it here, one a core.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

echo "== the test suite"
bash scripts/setup.sh --test
cmake --workflow --preset release

echo "== the Debian package"
bash scripts/test-package.sh

bash scripts/test-web.sh

if [ "$(uname -m)" = x86_64 ]; then
  echo "== the test suite with the portable extended arithmetic"
  # The window tests show pictures this build draws beside dumps this build writes: they add
  # nothing for the arithmetic here (the test preset leaves them out).
  cmake --workflow --preset portable
fi

echo "== the test suite with AddressSanitizer and UndefinedBehaviorSanitizer"
# SDL, D-Bus and the GL drivers keep allocations to the end (some in libraries unloaded by then):
# the window tests check memory errors and undefined behaviour, the rest leaks too (the workflow's
# test presets asan and asan-window). They set UBSAN_OPTIONS=print_stacktrace=1 and
# MANDEX_SOAK_RUNS=200, asan-window also ASAN_OPTIONS=detect_leaks=0.
cmake --workflow --preset asan

if [ "$(uname -m)" = x86_64 ]; then
  echo "== the arm64 build under emulation"
  bash scripts/test-arm64.sh
fi

echo "== the driver-file, key-decoder and answer fuzzers, 30 seconds each"
bash scripts/fuzz.sh 30
