#!/bin/bash
# The review's waits, side by side in one run:
#   bench/think.sh BEFORE_BUILD AFTER_BUILD FOLDER [SENSITIVITY]
# BEFORE_BUILD's velmora-bench decodes a pair's pictures in the slice that
# shows it; AFTER_BUILD's runs once with the user deciding at once (no time
# to look ahead) and once looking 1 s at each pair.
set -euo pipefail
before=$1/bench/velmora-bench
after=$2/bench/velmora-bench
dir=$3
s=${4:-750}
echo "== before"; "$before" scan -s "$s" "$dir" 2>&1 >/dev/null | tail -2
echo "== after, --think 0"; "$after" scan -s "$s" --think 0 "$dir" 2>&1 >/dev/null | tail -3
echo "== after, --think 1000"; "$after" scan -s "$s" --think 1000 "$dir" 2>&1 >/dev/null | tail -3
