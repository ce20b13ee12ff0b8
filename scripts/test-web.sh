#!/usr/bin/env bash
# Builds the web page (build-web/site/) and the renderer's tests in WebAssembly, runs those under
# node, then the page's browser tests in headless chromium against the native program's pictures
# (build/mandex, which must be built already).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x build/mandex ]; then
  echo "mandex: build/mandex is missing; the page tests compare with it: run bash scripts/build.sh" >&2
  exit 1
fi
if [ ! -d web/tests/node_modules ]; then
  echo "mandex: web/tests/node_modules is missing: run bash scripts/setup.sh --test" >&2
  exit 1
fi

echo "== the web page built, and the renderer's tests in WebAssembly under node"
CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}" cmake --workflow --preset web
echo "== the web page in headless chromium"
node --test web/tests/
