#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ (the configure and build presets "fuzz") and runs each for the given number of
# seconds (default 600): the driver-file fuzzer from the seed files in fuzz/driver_corpus, the
# terminal key decoder's from fuzz/keys_corpus, the parser of the terminal's answers from
# fuzz/answers_corpus. New inputs they find go to
# build-fuzz/corpus-<name>; a crash leaves its input in build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
bash scripts/setup.sh --test
CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" cmake --workflow --preset fuzz
cd build-fuzz
# The fuzzers' scratch files live in memory: a run leaves nothing in the temporary directory.
left_before=$(ls -d "${TMPDIR:-/tmp}"/mandex-fuzz-* /tmp/mandex-fuzz-* 2>/dev/null | sort -u || true)
for name in driver keys answers; do
  mkdir -p "corpus-$name"
  status=0
  "./mandex_fuzz_$name" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
      "corpus-$name" "../fuzz/${name}_corpus" >"fuzz-$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "fuzz-$name.log"
    echo "mandex: the $name fuzzer found a failure (status $status); see build-fuzz/fuzz-$name.log" >&2
    exit 1
  fi
  echo "the $name fuzzer:"
  grep -E '^(INFO: seed corpus|Done|stat::number_of_executed_units|stat::new_units_added)' \
      "fuzz-$name.log"
done
left_after=$(ls -d "${TMPDIR:-/tmp}"/mandex-fuzz-* /tmp/mandex-fuzz-* 2>/dev/null | sort -u || true)
left=$(comm -13 <(printf '%s\n' "$left_before") <(printf '%s\n' "$left_after") | grep . || true)
if [ -n "$left" ]; then
  echo "mandex: the fuzzers left these behind: $left" >&2
  exit 1
fi
