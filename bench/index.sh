#!/bin/sh
# The pair phase of two builds side by side, one command after the other
# (before, after), on the photo tiles (bench/photo_tiles.sh) and on made-up
# signatures: the summary lines, the load of the machine beside each, and
# whether both printed the same pairs.
#
#   bench/index.sh BEFORE_BUILD AFTER_BUILD TILES [COUNT]
#
# COUNT (100000) is the size of the made-up runs.
set -eu
before=$1
after=$2
tiles=$3
count=${4:-100000}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
find "$tiles" -type f -name '*.jpg' -print0 | xargs -0 cat > /dev/null

n=0
run() {  # LABEL ARGUMENTS...: the same command with both builds
  label=$1
  shift
  n=$((n + 1))
  for build in "$before" "$after"; do
    side=$([ "$build" = "$before" ] && echo before || echo after)
    load=$(cut -d' ' -f1 /proc/loadavg)
    "$build/bench/velmora-bench" "$@" > "$out/$n.$side" 2> "$out/$n.$side.err"
    # Pairs of made-up signatures name files in a folder of the run's own.
    sed -i 's|/tmp/velmora-test-[^/]*/||g' "$out/$n.$side"
    echo "$label, $side (load $load): $(grep '^index_s' "$out/$n.$side.err" || true)"
    echo "  $(tail -n 1 "$out/$n.$side.err")"
  done
  if cmp -s "$out/$n.before" "$out/$n.after"; then
    echo "  the same $(wc -l < "$out/$n.after") pairs"
  else
    echo "  THE PAIRS DIFFER"
  fi
}

run "tiles 0.99" scan -s 990 "$tiles"
run "tiles 0.98" scan -s 980 "$tiles"
run "made up, clustered, 0.99" pairs -s 990 --clusters "$count"
run "made up, 0.99" pairs -s 990 "$count"
run "made up, clustered, 0.90" pairs -s 900 --clusters "$count"
