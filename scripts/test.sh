#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test headless: the normal
# build with its Debian package (contents checked, installed where possible),
# a bounded fuzzing run of the decoder, and the same tests under address +
# undefined behaviour sanitizers. Set VELMORA_QUICK=1 for the first only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
bash "$root/scripts/build.sh" -DBUILD_TESTING=ON
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"

echo "== package"
bash "$root/scripts/package.sh"

if [ "${VELMORA_QUICK:-0}" = 1 ]; then exit 0; fi

echo "== fuzz"
bash "$root/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-60}"

echo "== build and test with sanitizers"
VELMORA_BUILD_DIR="${VELMORA_SANITIZE_BUILD_DIR:-$root/build-sanitize}" VELMORA_BUILD_TYPE=RelWithDebInfo \
  bash "$root/scripts/build.sh" -DBUILD_TESTING=ON -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "${VELMORA_SANITIZE_BUILD_DIR:-$root/build-sanitize}" --output-on-failure --parallel "$(nproc)"
