#!/bin/sh
# The physical floor of the signature phase next to the phase itself, on the
# same files in one go: libjpeg-turbo decoding them with the same settings in
# two processes over the two halves of the list (velmora-decode-floor), then
# the signature and pair phases of velmora-bench scan over the same folder.
#
#   bench/floor.sh BUILD_DIR FOLDER [SCAN OPTIONS...]
#
# Both read files already in the page cache: the folder is read once first.
set -eu
build=$1
folder=$2
shift 2

list=$(mktemp)
trap 'rm -f "$list" "$list".a "$list".b "$list".out*' EXIT
find "$folder" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort > "$list"
total=$(wc -l < "$list")
half=$(( (total + 1) / 2 ))
head -n "$half" "$list" > "$list.a"
tail -n +"$((half + 1))" "$list" > "$list.b"
xargs cat < "$list" > /dev/null  # into the page cache

start=$(date +%s.%N)
xargs "$build/bench/velmora-decode-floor" < "$list.a" > "$list.out1" &
xargs "$build/bench/velmora-decode-floor" < "$list.b" > "$list.out2" &
wait
end=$(date +%s.%N)
floor=$(cat "$list.out1" "$list.out2" | awk -v start="$start" -v end="$end" '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "pixels") pixels += kv[2] } }
  END { printf "%.1f %.3f", pixels / 1e6, end - start }')
set -- $floor "$@"
megapixels=$1
seconds=$2
shift 2
echo "floor: files=$total megapixels=$megapixels seconds=$seconds" \
  "mp_per_s=$(echo "$megapixels $seconds" | awk '{ printf "%.1f", $1 / $2 }')"

"$build/bench/velmora-bench" scan "$@" "$folder" > /dev/null 2> "$list.out3"
cat "$list.out3"
tail -n 1 "$list.out3" | awk -v mp="$megapixels" -v floor="$seconds" '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "signatures_s") s = kv[2] } }
  END { printf "signature phase: mp_per_s=%.1f ratio_to_floor=%.3f\n", mp / s, s / floor }'
