#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; builds and checks the Debian
# package (installing, running and removing it when run as root); then the same suite built with
# the portable extended arithmetic (on x86-64, where the x87 is the default), the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, the arm64 build's suite under emulation
# (on x86-64), and the driver-file and key-decoder fuzzers for 30 seconds each.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

echo "== the test suite"
bash scripts/build.sh --test
(cd build && ctest --output-on-failure -j "$jobs")

echo "== the Debian package"
bash scripts/test-package.sh

if [ "$(uname -m)" = x86_64 ]; then
  echo "== the test suite with the portable extended arithmetic"
  cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DMANDEX_PORTABLE_EXTENDED=ON >/dev/null
  cmake --build build-portable -j "$jobs" >/dev/null
  # The window tests show pictures this build draws beside dumps this build writes: they add
  # nothing for the arithmetic here.
  (cd build-portable && ctest --output-on-failure -j "$jobs" -LE window)
fi

echo "== the test suite with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMANDEX_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs" >/dev/null
export UBSAN_OPTIONS=print_stacktrace=1 MANDEX_SOAK_RUNS=200
# SDL, D-Bus and the GL drivers keep allocations to the end (some in libraries unloaded by then):
# the window tests check memory errors and undefined behaviour, the rest leaks too.
(cd build-asan && ctest --output-on-failure -j "$jobs" -LE window)
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" -L window)

if [ "$(uname -m)" = x86_64 ]; then
  echo "== the arm64 build under emulation"
  bash scripts/test-arm64.sh
fi

echo "== the driver-file and key-decoder fuzzers, 30 seconds each"
bash scripts/fuzz.sh 30
