#!/usr/bin/env bash
# scripts/setup.sh against a fake dpkg, dpkg-query and apt-cache on an amd64 machine with arm64
# added: packages installed only for arm64 must be listed as missing for amd64 (name:amd64), those
# built for all architectures (lintian here) by their names alone, and nothing when all is there.
#   setup_architectures.sh SOURCE_DIR
set -euo pipefail
setup="$1/scripts/setup.sh"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT

# The fake's package database: "name architecture" lines in $fake/installed.
cat >"$fake/dpkg" <<'END'
#!/bin/sh
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) echo arm64 ;;
  *) exit 2 ;;
esac
END
# dpkg-query -W -f=FORMAT NAME[:ARCH]: one line per installed instance, as the real one prints.
cat >"$fake/dpkg-query" <<'END'
#!/bin/sh
format="${2#-f=}" name="${3%%:*}" arch="${3#*:}"
[ "$arch" = "$3" ] && arch='*'
found=1
while read -r n a; do
  [ "$n" = "$name" ] || continue
  case "$a" in $arch|all) ;; *) [ "$arch" = '*' ] || continue ;; esac
  printf '%s' "$format" | sed -e "s/\${Architecture}/$a/" -e 's/\${Status}/install ok installed/' |
    sed 's/\\n$//'
  echo
  found=0
done <"$(dirname "$0")/installed"
exit $found
END
# apt-cache show --no-all-versions NAME...: lintian is architecture-independent, the rest amd64.
cat >"$fake/apt-cache" <<'END'
#!/bin/sh
shift 2
for p in "$@"; do
  a=amd64
  [ "$p" = lintian ] && a=all
  printf 'Package: %s\nArchitecture: %s\n\n' "$p" "$a"
done
END
chmod +x "$fake/dpkg" "$fake/dpkg-query" "$fake/apt-cache"

native=(g++ make cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev libgtest-dev libhwy-dev
        libchafa-dev g++-aarch64-linux-gnu qemu-user dpkg-dev file appstream desktop-file-utils man-db)
cross=(libpng-dev zlib1g-dev libhwy-dev libgtest-dev libsdl2-dev libchafa-dev)
failures=0
# Runs setup.sh --arm64 on the given database; checks its status and what it lists as missing.
check() {
  local name="$1" want_status="$2" want_missing="$3" out status=0
  out="$(PATH="$fake:$PATH" MANDEX_SETUP_DRY_RUN=1 bash "$setup" --arm64 2>&1)" || status=$?
  local got
  got="$(printf '%s\n' "$out" | sed -n 's/^mandex: these packages are missing: //p')"
  if [ "$status" != "$want_status" ] || [ "$got" != "$want_missing" ]; then
    echo "FAILED: $name: status $status, missing '$got'; wanted status $want_status, '$want_missing'"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

# Only the arm64 packages (and lintian, for all): every native one is missing, for amd64.
{ for p in "${native[@]}" "${cross[@]}"; do echo "$p arm64"; done; echo "lintian all"; } \
  >"$fake/installed"
want=""
for p in g++ make cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev libgtest-dev libhwy-dev \
         libchafa-dev g++-aarch64-linux-gnu qemu-user dpkg-dev file appstream desktop-file-utils man-db; do
  want+="$p:amd64 "
done
check "installed for arm64 only" 1 "${want% }"

# Only the native ones: the arm64 ones are missing, and lintian by its name alone.
for p in "${native[@]}"; do echo "$p amd64"; done >"$fake/installed"
check "installed for amd64 only, lintian not at all" 1 \
  "libpng-dev:arm64 zlib1g-dev:arm64 libhwy-dev:arm64 libgtest-dev:arm64 libsdl2-dev:arm64 libchafa-dev:arm64 lintian"

# Everything in its architecture: nothing to do.
{ for p in "${native[@]}"; do echo "$p amd64"; done
  for p in "${cross[@]}"; do echo "$p arm64"; done; echo "lintian all"; } >"$fake/installed"
check "everything installed" 0 ""

exit $((failures > 0))
