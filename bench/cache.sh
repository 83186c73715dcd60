#!/bin/sh
# The signature cache on one folder, all in one go: velmora-bench scan
# without a cache, then a first scan with a new cache and a second with the
# same, now warm; with BEFORE=path/to/another/velmora-bench first a scan by
# that one too (an earlier build, for before and after). Prints the
# summary line of each and the second scan's share of the first's
# signature phase, in time on the clock and in processor time.
#
#   [BEFORE=OTHER_BENCH] bench/cache.sh BUILD_DIR FOLDER [SCAN OPTIONS...]
#
# Every scan reads files already in the page cache: the folder is read once first.
set -eu
build=$1
folder=$2
shift 2

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
find "$folder" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -print0 | xargs -0 cat > /dev/null

scan() {  # LABEL BENCH [OPTIONS...]: the summary lines, the signature phase kept
  label=$1
  bench=$2
  shift 2
  "$bench" scan "$@" "$folder" > /dev/null 2> "$dir/err"
  grep -h '^cache_' "$dir/err" | sed "s/^/$label: /" || true
  line=$(tail -n 1 "$dir/err")
  echo "$label: $line"
  echo "$line" | sed -n 's/.*signatures_s=\([^ ]*\).*/\1/p' > "$dir/$label"
  echo "$line" | sed -n 's/.*signatures_cpu_s=\([^ ]*\).*/\1/p' > "$dir/$label.cpu"
}

if [ -n "${BEFORE:-}" ]; then scan before "$BEFORE" "$@"; fi
scan none "$build/bench/velmora-bench" "$@"
scan first "$build/bench/velmora-bench" --cache "$dir/signatures.sqlite" "$@"
scan second "$build/bench/velmora-bench" --cache "$dir/signatures.sqlite" "$@"
share() { paste "$dir/second$1" "$dir/first$1" | awk '{ printf "%.2f %%", 100 * $1 / $2 }'; }
echo "second/first: $(share '') (processor time: $(share .cpu))"
