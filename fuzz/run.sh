#!/usr/bin/env bash
# Runs the fuzz targets: fuzz/run.sh FUZZ_BUILD_DIR RUN_DIR SECONDS [TARGET...]
#
# Each target starts from its seeds, copied at run time from the built content in
# RUN_DIR (cache/, syncdata/) and from the content sources, plus the corpus earlier
# runs kept in FUZZ_BUILD_DIR/corpus/TARGET. A crash, sanitizer report, leak, timeout
# (25 s) or over-large allocation (malloc_limit_of) is a finding: its input is saved as
# FUZZ_BUILD_DIR/findings/TARGET-*, and the script ends with status 1.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(dirname "$here")"
fuzz_dir="$(cd "$1" && pwd)"
run_dir="$2"
seconds="$3"
shift 3

all_targets=(psg program track democam editorlink curlfield texture score timeline camtext texgen scene shader)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# Seed files of a target (shell patterns; missing ones are skipped).
seeds_of() {
  case "$1" in
    psg) echo "$run_dir/cache/*.psg" ;;
    program) echo "$run_dir/cache/*.compiled" ;;
    track) echo "$run_dir/syncdata/*.track" ;;
    democam) echo "$run_dir/syncdata/*.democam" ;;
    curlfield) echo "$run_dir/cache/curl.dat" ;;
    texture) echo "$run_dir/cache/*.jpg $run_dir/cache/*.png" ;;
    score) echo "$source_dir/content/music/*.score" ;;
    timeline) echo "$source_dir/content/timeline/*.xml" ;;
    camtext) echo "$source_dir/content/timeline/cameras/*.cam" ;;
    texgen) echo "$source_dir/content/textures/*.tex $source_dir/content/textures/*.inc" ;;
    scene) echo "$source_dir/content/scenes/*.scene" ;;
    shader) echo "$source_dir/content/shaders/*.hlsl $source_dir/content/shaders/*.hlsli" ;;
  esac
}

# Longest input: the curl field is exactly 131072 bytes; the rest are cut at 64 KiB
# (longer seeds are read truncated, which still reaches their early records).
max_len_of() {
  case "$1" in
    curlfield) echo 131072 ;;
    *) echo 65536 ;;
  esac
}

# Largest single allocation: a texture of 8192 x 8192 is 256 MiB, and its decoding
# and mip chain take several of that; no other reader needs more than a few MiB.
malloc_limit_of() {
  case "$1" in
    texture) echo 1024 ;;
    *) echo 256 ;;
  esac
}

failed=()
mkdir -p "$fuzz_dir/findings"
for t in "${targets[@]}"; do
  exe="$fuzz_dir/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz: no target $t ($exe)" >&2
    failed+=("$t")
    continue
  fi
  seeds="$fuzz_dir/seeds/$t"
  corpus="$fuzz_dir/corpus/$t"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  for f in $(seeds_of "$t"); do
    [ -f "$f" ] && cp "$f" "$seeds/"
  done
  dict=()
  [ -f "$here/dict/$t.dict" ] && dict=(-dict="$here/dict/$t.dict")
  echo "== fuzz_$t: ${seconds} s, $(ls "$seeds" | wc -l) seeds, $(ls "$corpus" | wc -l) corpus inputs"
  log="$fuzz_dir/findings/$t.log"
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1:allocator_may_return_null=0" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:halt_on_error=1" \
    "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -malloc_limit_mb="$(malloc_limit_of "$t")" \
      -max_len="$(max_len_of "$t")" "${dict[@]}" -print_final_stats=1 \
      -artifact_prefix="$fuzz_dir/findings/$t-" "$corpus" "$seeds" >"$log" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    echo "fuzz_$t: FINDING (status $status); see $log" >&2
    grep -E "^==[0-9]+==ERROR|SUMMARY|runtime error|Test unit written|ALARM|out-of-memory|malloc\(" "$log" | head -20 >&2
    failed+=("$t")
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | tr '\n' ' '
    echo
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings in ${#targets[@]} targets"
