#!/usr/bin/env bash
# Renders one frame a second of the whole production with the offline renderer and lays
# them out as contact sheets, each frame labelled with its time, for a review of every
# shot at a glance. Each frame is preceded by the frames since the one before (one
# second of them), so particles and lightning carry a history much like the full
# video's.
#
#   docs/contact_sheet.sh [BUILD_DIR [OUT_DIR [FROM TO [STEP]]]]
#
# defaults: build, docs/art/contact, 0 179, 1 (seconds). Writes OUT_DIR/sheet_FROM-TO.jpg,
# one sheet per minute (10 x 6 frames of 256 x 144), and keeps the frames as
# OUT_DIR/frames/at_T.png. Needs ImageMagick (montage); takes a few minutes on a
# software renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/art/contact}
from=${3:-0}
to=${4:-179}
step=${5:-1}
render="$build/src/app/nimbra-render"
[ -x "$render" ] || { echo "$0: $render not found (build first)" >&2; exit 1; }
command -v montage >/dev/null || { echo "$0: montage (ImageMagick) not found" >&2; exit 1; }

frames="$out/frames"
mkdir -p "$frames"
times=$(awk -v a="$from" -v b="$to" -v s="$step" 'BEGIN { for (t = a; t < b + 1e-9; t += s) printf "%s%.3f", (t > a ? "," : ""), t }')
warm=$(awk -v s="$step" 'BEGIN { printf "%d", s * 60 - 1 }')
"$build/src/app/nimbra-render" -q --run-dir "$build/run" --size 256x144 --png "$frames" --at "$times" \
  --warmup "$warm"

font=$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null || true)
IFS=, read -ra list <<<"$times"
per=60
for ((i = 0; i < ${#list[@]}; i += per)); do
  chunk=("${list[@]:i:per}")
  args=()
  for t in "${chunk[@]}"; do
    args+=(-label "$(printf '%.0f s' "$t")" "$frames/at_$t.png")
  done
  first=${chunk[0]%.*}
  last=${chunk[-1]%.*}
  montage ${font:+-font "$font"} -pointsize 11 -background '#202020' -fill '#d0d0d0' "${args[@]}" \
    -tile 10x -geometry 256x144+2+2 -quality 80 "$out/sheet_${first}-${last}.jpg"
  echo "$out/sheet_${first}-${last}.jpg"
done
