#!/usr/bin/env bash
# Renders the README's frames with the offline renderer: two or three moments of
# each part, at 640 x 360, written as JPEG into docs/frames/. Each frame is preceded
# by the frames since the one before (at most 24 s of them), so particles and
# lightning have the same history as in the full video.
#
#   docs/make_frames.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
run="$build/run"
out=docs/frames
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

times=(9 25 50 70 92 100 112 134.2 137.3 160)
names=(genesis-swarm genesis-title machine-egg machine-chrome arena-beams arena-block arena-sweep storm-wide storm-strikes
       storm-credits)

list=$(IFS=,; echo "${times[*]}")
"$build/src/app/nimbra-render" -q --run-dir "$run" --size 640x360 --png "$tmp" --at "$list" --warmup 1440
mkdir -p "$out"
for i in "${!times[@]}"; do
  src=$(printf "%s/at_%.3f.png" "$tmp" "${times[$i]}")
  convert "$src" -strip -quality 82 -sampling-factor 4:2:0 "$out/${names[$i]}.jpg"
done
du -ch "$out"/*.jpg | tail -1
