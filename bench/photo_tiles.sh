#!/bin/sh
# A folder of about 20,000 real photo tiles of 160x120: 37 camera photos from
# Debian 12's wallpaper packages (downloaded with apt-get download and
# unpacked with dpkg-deb -x into a scratch folder, nothing installed), cut by
# velmora-make-corpus --tiles on the grid from the corner and on the same
# grid moved by half a tile. The same packages give the same files.
#
#   bench/photo_tiles.sh BUILD_DIR DIR
#
# apt-get update must have run once on the machine.
set -eu
build=$1
out=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 777 "$scratch"  # apt-get download drops to the _apt user where it can
(cd "$scratch" && apt-get download -q lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 \
  mate-backgrounds plasma-workspace-wallpapers > /dev/null)
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/root"; done

b=$scratch/root/usr/share/backgrounds
w=$scratch/root/usr/share/wallpapers
set --
for name in Bridge_by_Sander_Klootwijk Dragonfly_by_Bolly Kleiber_by_Lukas_Baubkus \
  Picture_0B_by_freespace Picture_1A_by_freespace Wine_by_Jakkub_Mede \
  aitzgorri_by_Aitzol_Berasategi analogpattern_by_Peter_Nerlich free_by_Peter_Nerlich \
  friends_by_Aitzol_Berasategi greentock_by_Peter_Nerlich life_by_Aitzol_Berasategi \
  picosdeeuropa_by_Aitzol_Berasategi seeding_by_Clements_Engelhardt \
  sunset_by_Aitzol_Berasategi; do
  set -- "$@" "$b/$name.jpg"
done
for name in Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm TwoWings \
  Wood YellowFlower; do
  set -- "$@" "$b/mate/nature/$name.jpg"
done
for name in BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite \
  OneStandsOut Path; do
  set -- "$@" "$w/$name/contents/images/2560x1600.jpg"
done
"$build/bench/velmora-make-corpus" "$out" --tiles "$@"
