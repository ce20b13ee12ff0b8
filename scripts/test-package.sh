#!/usr/bin/env bash
# Builds the Debian package from build/ (or the build directory given, such as build-arm64/, whose
# package is for its target's architecture) and checks it with lintian and appstreamcli; as root,
# also installs it with apt-get (another architecture's through dpkg's multiarch, which brings that
# architecture's libraries), runs the installed mandex off screen with its installed driver (through
# the build's emulator when the build has one; the start view's bits against build/mandex's),
# finds its man page and desktop entry, and removes it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
(cd "$dir" && cpack -G DEB >/dev/null)
arch="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$dir/CPackConfig.cmake")"
arch="${arch:-$(dpkg --print-architecture)}"
deb="$dir/mandex_$(sed -n 's/^project(mandex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_$arch.deb"
lintian --fail-on error "$deb"
appstreamcli validate --no-net packaging/*.metainfo.xml >/dev/null
echo "$deb: lintian and appstreamcli find no errors"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package is not installed"
  exit 0
fi
# Every architecture's package puts its files in the same places: only one may be installed.
if dpkg-query -W -f='${Status}' mandex 2>/dev/null | grep -q 'install ok installed'; then
  echo "mandex: a mandex package is installed already; remove it first (apt-get remove mandex)" >&2
  exit 1
fi

launcher=()
[ -x "$dir/emulator" ] && launcher=("$dir/emulator")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
apt-get install -y -qq "./$deb" >/dev/null
[ "$(dpkg-query -W -f='${Architecture}' mandex)" = "$arch" ]
printf '\x1b' | GRAPHDRIVERS=/usr/share/mandex/drivers/offscreen GRAPHDUMP="$work/installed.png" \
  "${launcher[@]}" /usr/bin/mandex
printf '\x1b' | GRAPHDRIVERS=build/offscreen GRAPHDUMP="$work/built.png" build/mandex
cmp "$work/installed.png" "$work/built.png"
[ "$(man -w mandex)" = /usr/share/man/man6/mandex.6.gz ]
desktop-file-validate /usr/share/applications/mandex.desktop
apt-get remove -y -qq --purge "mandex:$arch" >/dev/null
[ ! -e /usr/bin/mandex ] && [ ! -e /usr/share/mandex ]
echo "installed ($arch), ran the start view, found the man page and the desktop entry, and removed it"
