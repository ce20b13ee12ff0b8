#!/usr/bin/env bash
# Configures and builds mandex in build/ (Release: the configure and build presets "release"),
# after installing what is missing (with --test: also what the tests need).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh "$@"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
