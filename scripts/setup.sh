#!/usr/bin/env bash
# Installs what mandex needs to build, from Debian's packages, when it is missing; with --test,
# also what its tests need (an X server and a window manager of their own, XTest, the desktop-file
# and man page checkers, clang's libFuzzer).
set -euo pipefail

packages=(g++ make cmake pkg-config libsdl2-dev libpng-dev libgtest-dev libhwy-dev)
if [ "${1:-}" = "--test" ]; then
  packages+=(xvfb openbox libxtst-dev desktop-file-utils groff-base clang libclang-rt-14-dev)
fi

if ! command -v dpkg-query >/dev/null; then
  echo "mandex: this is not a Debian system; install a C++20 compiler, CMake 3.25 or later, and" \
       "the development files of SDL2, libpng, GoogleTest and Highway." >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "mandex: these packages are missing: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
