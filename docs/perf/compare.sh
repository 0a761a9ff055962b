#!/usr/bin/env bash
# Old build against new, back to back: the production benchmark's per-part frame
# times (interleaved runs, medians of the runs' figures) and the look (PSNR of the
# same frames rendered by both builds, with side-by-side pictures).
#
#   docs/perf/compare.sh bench  OLD_BUILD NEW_BUILD [RUNS]   per-part table, all cores
#   docs/perf/compare.sh bench2 OLD_BUILD NEW_BUILD [RUNS]   the same on 2 threads
#   docs/perf/compare.sh frames OLD_BUILD NEW_BUILD [OUT]    PSNR table (+ pictures in OUT)
#
# RANGES (default "20:30 55:65 100:110 145:155", one window of music time per part,
# genesis, machine, arena, storm) chooses what the benchmark renders; RANGES=all runs
# the whole production in one go. Each window starts from a fresh demo, so stateful
# parts (the particles) start from their first state, the same in both builds.
# TIMES (default two per part) are the frames compared; WARMUP (default 300) frames
# are rendered before each, so particles and lightning have a history.
set -euo pipefail
mode=${1:?bench, bench2 or frames}
old=$(realpath "${2:?old build folder}")
new=$(realpath "${3:?new build folder}")
ranges=${RANGES:-"20:30 55:65 100:110 145:155"}
[ "$ranges" = all ] && ranges="0:179"

benchmark() { # build, then the production_bench output of every range
  local build=$1
  for r in $ranges; do
    "${prefix[@]}" "$build/bench/production/production_bench" --from "${r%%:*}" --to "${r##*:}" --slowest 0
  done
}

case $mode in
bench | bench2)
  runs=${4:-3}
  prefix=(env)
  [ "$mode" = bench2 ] && prefix=(env LP_NUM_THREADS=2 taskset -c 0,1)
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  for i in $(seq "$runs"); do
    echo "run $i: $(uptime)" >&2
    benchmark "$old" >"$tmp/old.$i"
    benchmark "$new" >"$tmp/new.$i"
  done
  echo "load at the end: $(uptime)"
  python3 - "$tmp" "$runs" <<'PY'
import re, statistics, sys
tmp, runs = sys.argv[1], int(sys.argv[2])
rows = re.compile(r"^(\d) (\w+) .*?\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)$")
def parse(path):
    parts = {}
    for line in open(path):
        m = rows.match(line)
        if m:
            # Builds may spell the part's name differently: its number and first word.
            key = m.group(1) + " " + m.group(2).lower()
            frames, mean, median, p95 = int(m.group(3)), float(m.group(4)), float(m.group(5)), float(m.group(6))
            # Windows of one part are weighted by their frames.
            f0, m0, md0, p0 = parts.get(key, (0, 0, 0, 0))
            parts[key] = (f0 + frames, m0 + mean * frames, md0 + median * frames, p0 + p95 * frames)
    return {k: (f, m / f, md / f, p / f) for k, (f, m, md, p) in parts.items()}
res = {b: [parse(f"{tmp}/{b}.{i}") for i in range(1, runs + 1)] for b in ("old", "new")}
print(f"medians of {runs} interleaved runs per build (ms per frame)")
print("| part | frames | old mean | new mean | new/old | old median | new median | old p95 | new p95 |")
print("|---|---|---|---|---|---|---|---|---|")
for key in sorted(res["old"][0]):
    if not all(key in r for b in res for r in res[b]):
        print(f"| {key} | missing from a run |")
        continue
    med = lambda b, j: statistics.median(r[key][j] for r in res[b])
    om, nm = med("old", 1), med("new", 1)
    print(f"| {key} | {res['old'][0][key][0]} | {om:.1f} | {nm:.1f} | {nm / om:.2f} | {med('old', 2):.1f} | "
          f"{med('new', 2):.1f} | {med('old', 3):.1f} | {med('new', 3):.1f} |")
PY
  ;;
frames)
  out=${4:-}
  times=${TIMES:-"12,24,50,69,92,112,133,160"}
  warmup=${WARMUP:-300}
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  for b in old new; do
    build=$old
    [ $b = new ] && build=$new
    mkdir -p "$tmp/$b"
    "$build/src/app/nimbra-render" -q --run-dir "$build/run" --png "$tmp/$b" --at "$times" --warmup "$warmup"
  done
  [ -n "$out" ] && mkdir -p "$out"
  echo "| time s | PSNR dB |"
  echo "|---|---|"
  for t in ${times//,/ }; do
    name=$(printf "at_%.3f.png" "$t")
    psnr=$(compare -metric PSNR "$tmp/old/$name" "$tmp/new/$name" null: 2>&1 || true)
    echo "| $t | $psnr |"
    if [ -n "$out" ]; then
      convert "$tmp/old/$name" "$tmp/new/$name" -resize 50% +append -strip -quality 80 \
        "$out/$(printf "%06.2f" "$t").jpg"
    fi
  done
  ;;
*)
  echo "unknown mode $mode (bench, bench2 or frames)" >&2
  exit 2
  ;;
esac
