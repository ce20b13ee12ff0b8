#!/usr/bin/env bash
# Installs what mandex needs to build, from Debian's packages, when it is missing; with --test,
# also what its tests need (an X server and a window manager of their own, XTest, the desktop-file
# and man page checkers, clang's libFuzzer, the Debian package's builder and checkers, the web page's
# compiler and a browser to test it in); with --web, what building the web page needs (emscripten);
# with --arm64, what cross-building and testing for arm64 needs (the cross compiler, qemu-user,
# and the arm64 development packages of Debian's multiarch, for which the arm64 architecture is
# added to dpkg).
set -euo pipefail

packages=(g++ make cmake pkg-config libsdl2-dev libpng-dev libgtest-dev libhwy-dev)
arm64=no
web=no
for option in "$@"; do
  case "$option" in
    --test) packages+=(xvfb openbox libxtst-dev desktop-file-utils groff-base clang
                       libclang-rt-14-dev dpkg-dev lintian appstream man-db
                       chromium emscripten node-acorn nodejs)
            # An npm already on PATH (such as one that came with another Node.js) is kept:
            # Debian's npm package would conflict with it.
            command -v npm >/dev/null || packages+=(npm)
            web=yes ;;
    --web) packages+=(emscripten node-acorn nodejs python3) ;;
    --arm64) arm64=yes
             packages+=(g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libhwy-dev:arm64
                        libgtest-dev:arm64 libsdl2-dev:arm64) ;;
    *) echo "mandex: unknown option $option" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null; then
  echo "mandex: this is not a Debian system; install a C++20 compiler, CMake 3.25 or later, and" \
       "the development files of SDL2, libpng, GoogleTest and Highway." >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The page tests' node modules, from the lock file: installed when missing or older than it.
web_modules() {
  local dir
  dir="$(dirname "$0")/../web/tests"
  [ "$web" = yes ] && [ -f "$dir/package-lock.json" ] || return 0
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
    echo "Installing the page tests' node modules (npm ci in web/tests)"
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
    touch "$dir/node_modules"
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  web_modules
  exit 0
fi

foreign=no
if [ "$arm64" = yes ] && ! dpkg --print-foreign-architectures | grep -qx arm64 &&
   [ "$(dpkg --print-architecture)" != arm64 ]; then
  foreign=yes
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "mandex: these packages are missing: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  [ "$foreign" = yes ] && echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

[ "$foreign" = yes ] && dpkg --add-architecture arm64
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
web_modules
