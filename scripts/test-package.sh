#!/usr/bin/env bash
# Builds the Debian package from build/ and checks it with lintian and appstreamcli; as root, also
# installs it with apt-get, runs the installed mandex off screen with its installed driver (the
# start view's bits against build/mandex's), finds its man page and desktop entry, and removes it.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd build && cpack -G DEB >/dev/null)
deb="build/mandex_$(sed -n 's/^project(mandex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_$(dpkg --print-architecture).deb"
lintian --fail-on error "$deb"
appstreamcli validate --no-net packaging/*.metainfo.xml >/dev/null
echo "$deb: lintian and appstreamcli find no errors"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package is not installed"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
apt-get install -y -qq "./$deb" >/dev/null
printf '\x1b' | GRAPHDRIVERS=/usr/share/mandex/drivers/offscreen GRAPHDUMP="$work/installed.png" \
  /usr/bin/mandex
printf '\x1b' | GRAPHDRIVERS=build/offscreen GRAPHDUMP="$work/built.png" build/mandex
cmp "$work/installed.png" "$work/built.png"
[ "$(man -w mandex)" = /usr/share/man/man6/mandex.6.gz ]
desktop-file-validate /usr/share/applications/mandex.desktop
apt-get remove -y -qq --purge mandex >/dev/null
[ ! -e /usr/bin/mandex ] && [ ! -e /usr/share/mandex ]
echo "installed, ran the start view, found the man page and the desktop entry, and removed it"
