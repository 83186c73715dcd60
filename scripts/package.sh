#!/usr/bin/env bash
# Builds the Debian package from the build in build/ (or $VELMORA_BUILD_DIR),
# checks its contents against packaging/deb-contents.txt, and runs the
# installed velmora-find --version: installed with apt-get where this user
# may install (root, or sudo without a password; CI runs as root on a fresh
# machine) and removed again if it was not installed before, otherwise from
# the build tree. Says which it did.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
deb="$build/velmora_${version}_${arch}.deb"

rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || { echo "package: cpack failed"; exit 1; }
[ -f "$deb" ] || { echo "package: $deb was not made"; exit 1; }
echo "package: $deb"
dpkg-deb -f "$deb" Depends

contents="$(dpkg-deb -c "$deb" | awk '{print $1, $6}')"
if ! diff -u "$root/packaging/deb-contents.txt" <(printf '%s\n' "$contents"); then
  echo "package: the contents differ from packaging/deb-contents.txt (above)"
  exit 1
fi
echo "package: contents as listed in packaging/deb-contents.txt"

expected="velmora-find $version"
check_version() {  # PROGRAM
  local said
  said="$("$1" --version)" || true
  if [ "$said" != "$expected" ]; then
    echo "package: $1 --version said '$said', not '$expected'"
    return 1
  fi
  echo "package: $1 --version: $said"
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo -n"
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  installed_before=0
  dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q 'install ok installed' && installed_before=1
  apt=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300)
  if ! "${apt[@]}" install "$deb" >"$build/package-install.log" 2>&1; then
    echo "package: apt-get install $deb failed:"
    cat "$build/package-install.log"
    exit 1
  fi
  status=0
  check_version /usr/bin/velmora-find || status=1
  # The window's libraries resolve too (it prints its usage and ends).
  if ! QT_QPA_PLATFORM=offscreen /usr/bin/velmora --help 2>&1 | grep -q '^usage: velmora'; then
    echo "package: the installed velmora does not start"
    status=1
  fi
  [ "$installed_before" = 1 ] || "${apt[@]}" remove velmora >/dev/null 2>&1
  exit "$status"
fi
echo "package: not installed (installing needs root or sudo without a password); from the build tree:"
check_version "$build/find/velmora-find"
