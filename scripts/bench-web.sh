#!/usr/bin/env bash
# Builds the web page (build-web/site/) and prints, in one run, its speed in headless chromium on
# one thread and on all beside the native benchmark's on its best SIMD target and on its two-lane
# one (build/mandex_bench, which must be built already), the parts of the page's write path, the
# first whole picture on a first and a repeat visit, a poster beside build/mandex_poster_bench's,
# and the kernel alone and its fallback step in WebAssembly under node beside native's; options go to
# bench/web_bench.mjs (--quick: fewer pictures and page loads).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x build/mandex_bench ] || [ ! -x build/mandex_poster_bench ] || [ ! -x build/mandex ]; then
  echo "mandex: build/mandex, build/mandex_bench or build/mandex_poster_bench is missing: run bash scripts/build.sh" >&2
  exit 1
fi
if [ ! -d web/tests/node_modules ]; then
  echo "mandex: web/tests/node_modules is missing: run bash scripts/setup.sh --test" >&2
  exit 1
fi

CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" cmake --workflow --preset web >/dev/null
node bench/web_bench.mjs "$@"
