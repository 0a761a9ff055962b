#!/usr/bin/env bash
#SBATCH --job-name=nimbra-render
#SBATCH --array=1-16
#SBATCH --cpus-per-task=8
#SBATCH --output=nimbra-render-%A_%a.log
#
# One task of a Slurm job array renders one chunk of the production: task I of an
# array of N tasks runs "nimbra-render --chunk I/N" into SEGMENT_DIR, with
# LP_NUM_THREADS set to the task's cores. Submit it from the source tree (the
# program and the content are found from there unless NIMBRA_RENDER and
# NIMBRA_RUN_DIR name them), with the array size as the number of chunks, then join
# the segments once every task has ended well. See docs/render-farm.md.
#
#   jobid=$(sbatch --parsable --array=1-16 tools/renderfarm/render.slurm SEGMENT_DIR [nimbra-render options])
#   sbatch --dependency=afterok:$jobid --wrap \
#       "build/src/app/nimbra-render --run-dir build/run --join SEGMENT_DIR -o nimbra.mp4"
#
# The nimbra-render options are passed on as they are (--size, --fps, --from, --to,
# --crf, --track, --camera, --no-warmup, --force); no shell reads them.
set -euo pipefail

die() { echo "render.slurm: $*" >&2; exit 2; }
[ $# -ge 1 ] || die "usage: sbatch --array=1-N render.slurm SEGMENT_DIR [nimbra-render options]"
segments=$1; shift

task=${SLURM_ARRAY_TASK_ID:-}
first=${SLURM_ARRAY_TASK_MIN:-1}
last=${SLURM_ARRAY_TASK_MAX:-}
[[ $task =~ ^[0-9]{1,5}$ ]] || die "not a task of a job array (SLURM_ARRAY_TASK_ID is \"$task\"): submit with sbatch --array=1-N"
[[ $first =~ ^[0-9]{1,5}$ ]] || die "SLURM_ARRAY_TASK_MIN is not a number: \"$first\""
if [[ ${SLURM_ARRAY_TASK_COUNT:-} =~ ^[0-9]{1,5}$ ]]; then
  count=$((10#$SLURM_ARRAY_TASK_COUNT))
else
  [[ $last =~ ^[0-9]{1,5}$ ]] || die "SLURM_ARRAY_TASK_MAX is not a number: \"$last\""
  count=$((10#$last - 10#$first + 1))
fi
chunk=$((10#$task - 10#$first + 1))
# An array with steps or gaps (1-16:2, 1,5,9) does not number its chunks 1 to N.
[ "$chunk" -ge 1 ] && [ "$chunk" -le "$count" ] || die "task $task is outside the array $first-$((first + count - 1))"

base=${SLURM_SUBMIT_DIR:-$PWD}
program=${NIMBRA_RENDER:-$base/build/src/app/nimbra-render}
run_dir=${NIMBRA_RUN_DIR:-$base/build/run}
[ -x "$program" ] || die "nimbra-render not found at $program (set NIMBRA_RENDER)"
case "$segments" in /*) ;; *) segments="$base/$segments" ;; esac

if [[ ${SLURM_CPUS_PER_TASK:-} =~ ^[0-9]{1,4}$ ]]; then
  export LP_NUM_THREADS=$((10#$SLURM_CPUS_PER_TASK))
fi
echo "render.slurm: chunk $chunk of $count on $(hostname) with ${LP_NUM_THREADS:-all} cores" >&2
exec "$program" -q --run-dir "$run_dir" --chunk "$chunk/$count" -o "$segments" "$@"
