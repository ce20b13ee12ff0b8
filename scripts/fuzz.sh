#!/usr/bin/env bash
# Builds the driver-file fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs it for the given number of seconds (default 600), starting from the seed
# files in fuzz/driver_corpus. New inputs it finds go to build-fuzz/corpus; a crash leaves its input
# in build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
bash scripts/setup.sh --test
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMANDEX_FUZZ=ON -DMANDEX_TESTS=OFF >/dev/null
cmake --build build-fuzz --target mandex_fuzz_driver -j "$(nproc)"
mkdir -p build-fuzz/corpus
cd build-fuzz
status=0
./mandex_fuzz_driver -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    corpus ../fuzz/driver_corpus >fuzz.log 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 fuzz.log
  echo "mandex: the fuzzer found a failure (status $status); see build-fuzz/fuzz.log" >&2
  exit 1
fi
grep -E '^(INFO: seed corpus|Done|stat::number_of_executed_units|stat::new_units_added)' fuzz.log
