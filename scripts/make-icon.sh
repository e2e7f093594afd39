#!/usr/bin/env bash
# Draws Velmora's icon (a white "V" with an amber dot on a blue rounded square) and writes
# it as app/resources/Velmora.ico with the sizes Windows asks for. The same ImageMagick
# gives the same bytes: the picture is drawn from these numbers only, with no time stamps.
#   make-icon.sh [OUTPUT]      (needs ImageMagick, package imagemagick)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-app/resources/Velmora.ico}

# The real ImageMagick: a "convert" early on the PATH may be something else.
im=
for candidate in convert-im6.q16 /usr/bin/convert convert; do
  if command -v "$candidate" >/dev/null && "$candidate" -version 2>/dev/null | grep -q ImageMagick; then
    im=$candidate
    break
  fi
done
[ -n "$im" ] || { echo "make-icon: ImageMagick is needed (package imagemagick)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$im" -size 256x256 gradient:'#3b7dd0-#173a6b' \
  \( -size 256x256 xc:none -fill white -draw "roundrectangle 8,8 247,247 48,48" \) \
  -compose DstIn -composite -compose Over \
  -fill white -draw "polygon 58,62 102,62 128,152 154,62 198,62 148,198 108,198" \
  -fill '#f2b233' -draw "circle 196,194 196,212" \
  -strip "PNG32:$work/256.png"
sizes=(256 64 48 32 24 16)
layers=()
for size in "${sizes[@]}"; do
  "$im" "$work/256.png" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$work/$size.png"
  layers+=("$work/$size.png")
done
"$im" "${layers[@]}" -define png:exclude-chunks=date,time -strip "$out"
echo "$out"
