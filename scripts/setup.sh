#!/usr/bin/env bash
# Installs what mandex needs to build, from Debian's packages, when it is missing; with --test,
# also what its tests need (an X server and a window manager of their own, XTest, the terminals
# the terminal surface is tried in (xterm, kitty, mlterm, tmux), the desktop-file and man page
# checkers, clang's libFuzzer, the Debian package's builder and checkers, the web page's compiler
# and a browser to test it in); with --web, what building the web page
# needs (emscripten); with --arm64, what cross-building and testing for arm64 needs (the cross
# compiler, qemu-user, and the arm64 development packages of Debian's multiarch, for which the
# arm64 architecture is added to dpkg, and what checking the arm64 package needs). Each package is
# asked for in the architecture it is needed in: the cross ones as name:arm64, the rest as this
# machine's, but those built for every architecture at once (Architecture: all) by their names
# alone.
# MANDEX_SETUP_DRY_RUN=1 only lists what is missing and how to install it, as it does when not root.
set -euo pipefail

packages=(g++ make cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev libgtest-dev libhwy-dev
          libchafa-dev)
arm64=no
web=no
for option in "$@"; do
  case "$option" in
    --test) packages+=(xvfb openbox libxtst-dev xterm kitty mlterm tmux desktop-file-utils
                       groff-base clang libclang-rt-14-dev dpkg-dev lintian appstream man-db
                       chromium emscripten node-acorn nodejs)
            # An npm already on PATH (such as one that came with another Node.js) is kept:
            # Debian's npm package would conflict with it.
            command -v npm >/dev/null || packages+=(npm)
            web=yes ;;
    --web) packages+=(emscripten node-acorn nodejs python3) ;;
    --arm64) arm64=yes
             packages+=(g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 zlib1g-dev:arm64
                        libhwy-dev:arm64 libgtest-dev:arm64 libsdl2-dev:arm64 libchafa-dev:arm64
                        dpkg-dev file lintian appstream desktop-file-utils man-db) ;;
    *) echo "mandex: unknown option $option" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null; then
  echo "mandex: this is not a Debian system; install a C++20 compiler, CMake 3.25 or later, and" \
       "the development files of SDL2, libpng, zlib, GoogleTest, Highway and chafa." >&2
  exit 1
fi

native="$(dpkg --print-architecture)"
# Whether a package is installed in the architecture asked for (this machine's unless the name says)
# or for all of them: `dpkg-query -W libsdl2-dev` alone would report libsdl2-dev:arm64 where only
# that is installed.
installed() {
  local name="${1%%:*}" arch="${1#*:}" states
  [ "$arch" = "$1" ] && arch="$native"
  states="$(dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null)" || return 1
  grep -Eqx "($arch|all) install ok installed" <<<"$states"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# The missing packages as apt-get is to be given them: names without an architecture get this
# machine's, but for those apt knows as architecture-independent.
qualify() {
  local bare=() p independent
  for p in "${missing[@]}"; do [[ "$p" == *:* ]] || bare+=("$p"); done
  [ ${#bare[@]} -eq 0 ] && return 0
  independent=" $(apt-cache show --no-all-versions "${bare[@]}" 2>/dev/null |
                  awk '/^Package:/ {p = $2} /^Architecture: all$/ {print p}' | tr '\n' ' ') "
  for p in "${!missing[@]}"; do
    [[ "${missing[$p]}" == *:* || "$independent" == *" ${missing[$p]} "* ]] ||
      missing[$p]="${missing[$p]}:$native"
  done
}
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

if [ "$(id -u)" -ne 0 ] || [ "${MANDEX_SETUP_DRY_RUN:-0}" = 1 ]; then
  qualify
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
qualify
apt-get install -y -qq --no-install-recommends "${missing[@]}"
web_modules
