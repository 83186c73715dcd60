#!/bin/bash
# velmora-find against the core's own driver and against the window, on the
# same folder, in turns so that the machine's load falls on both alike:
#   bench/find.sh BUILD FOLDER [ROUNDS]
# Time: `velmora-find --pairs` and `velmora-bench scan` (the window's default
# preset, no cache). Memory: the same `velmora-find` run and the real window
# reviewing the folder offscreen at that preset, skipping each pair at once
# (`velmora-window-review --think 0 --preset 1`). Prints each run, then the
# medians of wall time, processor time (user + system) and peak resident
# memory.
set -euo pipefail
build="$1" folder="$2" rounds="${3:-5}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
measure() {  # NAME COMMAND...
  local name="$1"
  shift
  /usr/bin/time -f "$name %e %U %S %M" -o "$log.one" "$@" >/dev/null 2>&1
  cat "$log.one" >>"$log"
  cat "$log.one"
}
for ((r = 1; r <= rounds; r++)); do
  measure bench-scan "$build/bench/velmora-bench" scan "$folder"
  measure find-pairs "$build/find/velmora-find" --pairs --no-cache "$folder"
  measure window "$build/bench/velmora-window-review" "$folder" --think 0 --preset 1
done
rm -f "$log.one"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median of $rounds: name wall_s cpu_s peak_kb"
for name in bench-scan find-pairs window; do
  runs="$(awk -v n="$name" '$1 == n { print $2, $3 + $4, $5 }' "$log")"
  echo "$name $(cut -d' ' -f1 <<<"$runs" | median) $(cut -d' ' -f2 <<<"$runs" | median)" \
    "$(cut -d' ' -f3 <<<"$runs" | median)"
done
