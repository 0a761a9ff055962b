#!/usr/bin/env bash
# Frames per second of nimbra-render --jobs N against one process, and what the exact
# seek costs per second of production run without drawing. Runs of the different N
# are interleaved and repeated; the median of each is printed. The machine's load is
# printed before and after, since other work on it changes every figure.
#
#   bench/render/jobs_bench.sh [BUILD_DIR] [options]
#     --jobs "1 2 3 5"     the process counts to compare (default 1 2 3 5)
#     --repeat N           runs of each (default 2)
#     --from S --to S      the range (default 120 150: the arena into the storm)
#     --size WxH           frame size (default 1280x720)
#     --fps N              (default 60)
#     --seek "0 40 130"    also time --from T with one frame written, for each T (default off)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
jobs="1 2 3 5"; repeat=2; from=120; to=150; size=1280x720; fps=60; seek=
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --to) to=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --fps) fps=$2; shift 2 ;;
    --seek) seek=$2; shift 2 ;;
    *) echo "jobs_bench: unknown option $1" >&2; exit 2 ;;
  esac
done
render=$(pwd)/$build/src/app/nimbra-render
run=$(pwd)/$build/run
[ -x "$render" ] || { echo "jobs_bench: build nimbra-render first ($render)" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
frames=$(awk -v a="$from" -v b="$to" -v f="$fps" 'BEGIN { n = 0; for (k = int(a * f - 1e-6); k / f < b - 1e-9; ++k) if (k / f >= a - 1e-9) ++n; print n }')

echo "nimbra-render --jobs: $frames frames ($from to $to s) at $size, $fps fps, $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for r in $(seq 1 "$repeat"); do
  # A different order each round, so a change in load does not favour one N.
  order=$(printf '%s\n' $jobs | awk -v r="$r" '{ a[NR] = $1 } END { for (i = 0; i < NR; ++i) print a[(i + r - 1) % NR + 1] }')
  for n in $order; do
    t0=$(now)
    "$render" -q --run-dir "$run" --size "$size" --fps "$fps" --from "$from" --to "$to" --jobs "$n" \
      -o "$tmp/out.mp4" --force
    t1=$(now)
    times[$n]="${times[$n]:-} $(echo "$t1 - $t0" | bc -l)"
  done
done
base=$(printf '%s\n' ${times[$(echo $jobs | cut -d' ' -f1)]} | median)
printf '%6s %10s %10s %9s   %s\n' jobs "median s" "frames/s" speed-up "runs (s)"
for n in $jobs; do
  m=$(printf '%s\n' ${times[$n]} | median)
  printf '%6s %10.1f %10.1f %8.2fx  %s\n' "$n" "$m" "$(echo "$frames / $m" | bc -l)" "$(echo "$base / $m" | bc -l)" \
    "$(printf '%.1f ' ${times[$n]})"
done

if [ -n "$seek" ]; then
  echo "exact seek: one frame written at T after every frame before it run without drawing"
  printf '%8s %10s %14s\n' "T (s)" "median s" "s per s skipped"
  first=
  for t in $seek; do
    runs=
    for r in $(seq 1 "$repeat"); do
      t0=$(now)
      "$render" -q --run-dir "$run" --size "$size" --fps "$fps" --png "$tmp/seek" --at "$t" --exact
      t1=$(now)
      runs="$runs $(echo "$t1 - $t0" | bc -l)"
    done
    m=$(printf '%s\n' $runs | median)
    [ -n "$first" ] || first=$m
    per=$( [ "$t" != 0 ] && echo "($m - $first) / $t" | bc -l || echo 0)
    printf '%8s %10.2f %14.3f\n' "$t" "$m" "$per"
  done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
