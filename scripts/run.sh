#!/usr/bin/env bash
# Installs what is needed, builds, and launches Velmora.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" -DBUILD_TESTING=OFF
exec "${VELMORA_BUILD_DIR:-$root/build}/app/velmora"
