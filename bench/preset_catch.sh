#!/bin/bash
# What each quick preset catches, measured on real photos: the twelve nature
# photos of Debian's mate-backgrounds package (fetched with apt-get download
# and unpacked with dpkg-deb -x; nothing is installed), each copied the ways
# people copy photos (brightened, resized, recompressed, cropped a little,
# mirrored), every copy scored against its photo with each preset's points
# and directions, and every two different photos scored against each other.
#
#   bench/preset_catch.sh BUILD WORKDIR
#
# WORKDIR keeps the package, the photos and the copies, so a second run only
# scores. Needs ImageMagick's convert. Prints one Markdown table: how many of
# the twelve copies of each kind reach each preset's sensitivity, and the
# lowest and highest score of that kind at that preset.
set -euo pipefail
build=$1
work=$2
bench="$build/bench/velmora-bench"
mkdir -p "$work"

# --- The photos ---
photos="$work/photos"
if [ ! -d "$photos" ]; then
  if ! ls "$work"/mate-backgrounds_*.deb > /dev/null 2>&1; then
    (cd "$work" && apt-get download mate-backgrounds > /dev/null)
  fi
  rm -rf "$work/unpacked"
  dpkg-deb -x "$work"/mate-backgrounds_*.deb "$work/unpacked"
  mkdir -p "$photos.tmp"
  cp "$work"/unpacked/usr/share/backgrounds/mate/nature/*.jpg "$photos.tmp/"
  mv "$photos.tmp" "$photos"
fi

# --- The copies: NAME, what it is, ImageMagick's options ---
kinds=(
  "bright|brightened by 15 %|-modulate 115 -quality 92"
  "dark|darkened by 15 %|-modulate 85 -quality 92"
  "half|resized to half the width and height|-resize 50% -quality 92"
  "web|resized to 1280 pixels wide, quality 75|-resize 1280x -quality 75"
  "q50|recompressed at quality 50|-quality 50"
  "crop1|1 % cut off each edge|-gravity center -crop 98%x98%+0+0 +repage -quality 92"
  "crop3|3 % cut off each edge|-gravity center -crop 94%x94%+0+0 +repage -quality 92"
  "crop5r|5 % cut off the right edge|-gravity west -crop 95%x100%+0+0 +repage -quality 92"
  "mirror|mirrored left to right|-flop -quality 92"
)
copies="$work/copies"
mkdir -p "$copies"
for kind in "${kinds[@]}"; do
  IFS='|' read -r name _ options <<< "$kind"
  for photo in "$photos"/*.jpg; do
    out="$copies/$(basename "$photo" .jpg).$name.jpg"
    # shellcheck disable=SC2086
    [ -f "$out" ] || convert "$photo" $options "$out"
  done
done

# --- The scores: preset number, points, directions, sensitivity ---
presets=("1 500 50 990" "2 300 30 900" "3 170 17 820")
scores="$work/scores.txt"
: > "$scores"
for preset in "${presets[@]}"; do
  read -r p n f s <<< "$preset"
  for kind in "${kinds[@]}"; do
    IFS='|' read -r name _ _ <<< "$kind"
    for photo in "$photos"/*.jpg; do
      copy="$copies/$(basename "$photo" .jpg).$name.jpg"
      echo "$p $s $name $("$bench" score -n "$n" -f "$f" "$photo" "$copy")" >> "$scores"
    done
  done
  set -- "$photos"/*.jpg
  while [ $# -gt 1 ]; do
    first=$1
    shift
    for second in "$@"; do
      echo "$p $s other $("$bench" score -n "$n" -f "$f" "$first" "$second")" >> "$scores"
    done
  done
done

# --- The table ---
echo "| copy | preset 1 (0,99) | preset 2 (0,9) | preset 3 (0,82) |"
echo "|---|---|---|---|"
for kind in "${kinds[@]}" "other|two different photos (66 pairs)|"; do
  IFS='|' read -r name what _ <<< "$kind"
  row="| $what |"
  for preset in "${presets[@]}"; do
    read -r p _ _ _ <<< "$preset"
    row="$row $(awk -v p="$p" -v k="$name" '
      $1 == p && $3 == k {
        n++; if ($4 >= $2 / 1000) c++
        if (n == 1 || $4 < lo) lo = $4
        if (n == 1 || $4 > hi) hi = $4
      }
      END { printf "%d of %d (%.3f–%.3f)", c, n, lo, hi }' "$scores") |"
  done
  echo "$row"
done
