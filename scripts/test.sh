#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test headless.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
bash "$root/scripts/build.sh" -DBUILD_TESTING=ON
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
