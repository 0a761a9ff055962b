#!/usr/bin/env bash
# Renders the README's import picture: the arena's machine block ("cubethingy.dae")
# replaced by an imported model of the same name (the knot of docs/models/knot.py),
# drawn by the offline renderer at 100 s, 640 x 360, into docs/frames/import-knot.jpg.
# The built content folder is not changed: the render runs in a temporary copy.
#
#   docs/make_import_frame.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
run="$build/run"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 docs/models/knot.py "$tmp/knot.obj"
mkdir -p "$tmp/run/cache" "$tmp/png"
for f in "$run"/*; do
  [ "$(basename "$f")" = cache ] || ln -s "$(realpath "$f")" "$tmp/run/"
done
for f in "$run"/cache/*; do
  [ "$(basename "$f")" = cubethingy.dae.psg ] || ln -s "$(realpath "$f")" "$tmp/run/cache/"
done
"$build/tools/psg/nimbra-psg-import" "$tmp/knot.obj" -o "$tmp/run/cache/cubethingy.dae.psg" --merge
"$build/src/app/nimbra-render" -q --run-dir "$tmp/run" --size 640x360 --png "$tmp/png" --at 100
mkdir -p docs/frames
convert "$tmp/png/at_100.000.png" -strip -quality 82 -sampling-factor 4:2:0 docs/frames/import-knot.jpg
du -h docs/frames/import-knot.jpg
