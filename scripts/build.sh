#!/usr/bin/env bash
# Configures and builds mandex in build/ (Release), after installing what is missing
# (with --test: also what the tests need).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh "$@"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
