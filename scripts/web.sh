#!/usr/bin/env bash
# Builds mandex's web page (build-web/site, with emscripten) after installing what is missing, and
# serves it at http://127.0.0.1:8000/ (or the port given), cross-origin isolated so that it draws
# on all cores. Ctrl-C stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --web
CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" cmake --workflow --preset web
exec python3 scripts/serve-web.py build-web/site "${1:-8000}"
