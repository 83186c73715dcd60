#!/bin/bash
# The window's review waits, before and after, side by side in one run:
#   bench/window_review.sh BEFORE_BUILD AFTER_BUILD FOLDER [ARG...]
# Each build's velmora-window-review reviews FOLDER's pairs at full size and
# whole (--fit), at the designed size and at 1400x900; ARGs go to both (for
# example "-platform xcb" for a real X server on $DISPLAY).
set -euo pipefail
for args in "" "--fit" "--size 1400x900" "--size 1400x900 --fit"; do
  for build in "$1" "$2"; do
    echo "== $build $args"
    # shellcheck disable=SC2086
    "$build/bench/velmora-window-review" "$3" $args "${@:4}" 2>&1 | grep -E "key_to|longest"
  done
done
