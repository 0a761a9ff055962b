#!/usr/bin/env bash
# Renders one frame a second of the whole production with the offline renderer and lays
# them out as contact sheets, each frame labelled with its time, for a review of every
# shot at a glance. The frames are rendered as a run at STEP seconds per frame: the
# effects advance by the whole step each frame (the particles in their fixed 1/60 s
# steps, the lightning sweeps by the step's time), so each frame shows the state the
# full video has at that time.
#
#   docs/contact_sheet.sh [BUILD_DIR [OUT_DIR [FROM TO [STEP]]]]
#
# defaults: build, docs/art/contact, 0 179, 1 (seconds). Writes OUT_DIR/sheet_FROM-TO.jpg,
# one sheet per 60 frames (10 x 6 frames of 256 x 144), and keeps the frames as
# OUT_DIR/frames/frame_N.png (frame N at N x STEP seconds). Needs ImageMagick (montage); takes a few minutes on a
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
rm -f "$frames"/frame_*.png
fps=$(awk -v s="$step" 'BEGIN { printf "%g", 1 / s }')
"$render" -q --run-dir "$build/run" --size 256x144 --png "$frames" --fps "$fps" --from "$from" --to "$to"
times=$(awk -v a="$from" -v b="$to" -v s="$step" 'BEGIN { for (t = a; t < b + 1e-9; t += s) printf "%s%.3f", (t > a ? "," : ""), t }')

font=$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null || true)
IFS=, read -ra list <<<"$times"
per=60
for ((i = 0; i < ${#list[@]}; i += per)); do
  chunk=("${list[@]:i:per}")
  args=()
  for ((k = 0; k < ${#chunk[@]}; ++k)); do
    f=$(printf '%s/frame_%06d.png' "$frames" "$(awk -v t="${chunk[k]}" -v s="$step" 'BEGIN { printf "%d", t / s + 0.5 }')")
    [ -f "$f" ] && args+=(-label "$(printf '%.0f s' "${chunk[k]}")" "$f")
  done
  first=${chunk[0]%.*}
  last=${chunk[-1]%.*}
  montage ${font:+-font "$font"} -pointsize 11 -background '#202020' -fill '#d0d0d0' "${args[@]}" \
    -tile 10x -geometry 256x144+2+2 -quality 80 "$out/sheet_${first}-${last}.jpg"
  echo "$out/sheet_${first}-${last}.jpg"
done
