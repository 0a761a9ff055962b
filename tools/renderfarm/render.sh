#!/usr/bin/env bash
# Renders the production on many machines with GNU parallel: the range is divided into
# chunks, each rendered by "nimbra-render --chunk I/N" on one of the hosts (over ssh),
# the segments are copied back (rsync) and joined here into one video with the music.
# The frames are those of one whole run. See docs/render-farm.md.
#
#   tools/renderfarm/render.sh HOSTS_FILE [options] [-- nimbra-render options]
#
#   HOSTS_FILE           one host a line: [CPUS/][USER@]HOST, or ":" for this machine;
#                        blank lines and lines starting with # are skipped
#   -o FILE              the video (default nimbra.mp4)
#   -n N                 number of chunks (default: 4 for each host)
#   --per-host N         chunks rendered at once on each host (default 1)
#   --threads N          LP_NUM_THREADS of each chunk (default: all the host's cores)
#   --program PATH       nimbra-render on this machine (default: this tree's build)
#   --run-dir DIR        the content folder on this machine (default: this tree's build/run)
#   --remote-program PATH, --remote-run-dir DIR
#                        the same on the hosts (default: the same paths as here)
#   --force              overwrite FILE
#   nimbra-render options after "--": --size, --fps, --from, --to, --crf, --track,
#   --camera, --no-warmup
#
# Nothing given here reaches a shell as code: host lines must have the form above,
# numbers must be numbers, and every word of the command is quoted for the hosts'
# shells by parallel -q. Braces are refused in the command's words, since parallel
# would read them as its replacement strings.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
die() { echo "render.sh: $*" >&2; exit 2; }
usage() { sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2; exit 2; }

[ $# -ge 1 ] || usage
case "$1" in -h|--help) usage ;; esac
hosts_file=$1; shift
output=nimbra.mp4
chunks=
per_host=1
threads=
program="$here/build/src/app/nimbra-render"
run_dir="$here/build/run"
remote_program=
remote_run_dir=
force=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [ $# -ge 2 ] || die "missing value for $1"; output=$2; shift 2 ;;
    -n) [ $# -ge 2 ] || die "missing value for $1"; chunks=$2; shift 2 ;;
    --per-host) [ $# -ge 2 ] || die "missing value for $1"; per_host=$2; shift 2 ;;
    --threads) [ $# -ge 2 ] || die "missing value for $1"; threads=$2; shift 2 ;;
    --program) [ $# -ge 2 ] || die "missing value for $1"; program=$2; shift 2 ;;
    --run-dir) [ $# -ge 2 ] || die "missing value for $1"; run_dir=$2; shift 2 ;;
    --remote-program) [ $# -ge 2 ] || die "missing value for $1"; remote_program=$2; shift 2 ;;
    --remote-run-dir) [ $# -ge 2 ] || die "missing value for $1"; remote_run_dir=$2; shift 2 ;;
    --force) force=(--force); shift ;;
    --) shift; break ;;
    -h|--help) usage ;;
    *) die "unknown option \"$1\" (see --help)" ;;
  esac
done
render_options=("$@")

number() { # NAME VALUE LOW HIGH
  [[ $2 =~ ^[0-9]{1,6}$ ]] && [ "$((10#$2))" -ge "$3" ] && [ "$((10#$2))" -le "$4" ] ||
    die "$1 must be a whole number from $3 to $4, not \"$2\""
}

# The hosts: every line checked, then written out again for parallel.
[ -f "$hosts_file" ] && [ -r "$hosts_file" ] || die "can not read the hosts file \"$hosts_file\""
host_re='^([1-9][0-9]{0,3}/)?(:|([A-Za-z0-9_][A-Za-z0-9_.-]{0,63}@)?[A-Za-z0-9]([A-Za-z0-9.-]{0,252}))$'
hosts=()
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  line=${line%$'\r'}
  trimmed=${line#"${line%%[![:space:]]*}"}
  trimmed=${trimmed%"${trimmed##*[![:space:]]}"}
  [ -z "$trimmed" ] && continue
  [ "${trimmed:0:1}" = "#" ] && continue
  [[ $trimmed =~ $host_re ]] ||
    die "$hosts_file line $line_number is not a host ([CPUS/][USER@]HOST or :): \"$trimmed\""
  hosts+=("$trimmed")
done < "$hosts_file"
[ ${#hosts[@]} -gt 0 ] || die "no hosts in $hosts_file"

[ -n "$chunks" ] || chunks=$((4 * ${#hosts[@]}))
number "-n" "$chunks" 1 9999
chunks=$((10#$chunks))
number "--per-host" "$per_host" 1 256
[ -z "$threads" ] || number "--threads" "$threads" 1 1024

# Options the script sets itself are not passed through.
i=0
while [ $i -lt ${#render_options[@]} ]; do
  o=${render_options[$i]}
  case "$o" in
    --size|--fps|--from|--to|--crf|--track|--camera)
      [ $((i + 1)) -lt ${#render_options[@]} ] || die "missing value for $o"
      i=$((i + 2)) ;;
    --no-warmup) i=$((i + 1)) ;;
    *) die "nimbra-render option \"$o\" is not for the farm (--size, --fps, --from, --to, --crf, --track, --camera, --no-warmup)" ;;
  esac
done

[ -x "$program" ] || die "nimbra-render not found at $program (build it, or name it with --program)"
[ -d "$run_dir" ] || die "the content folder $run_dir does not exist (name it with --run-dir)"
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
run_dir=$(cd "$run_dir" && pwd)
[ -n "$remote_program" ] || remote_program=$program
[ -n "$remote_run_dir" ] || remote_run_dir=$run_dir
command -v parallel > /dev/null || die "GNU parallel is not installed (Debian: apt-get install parallel)"

for word in "$remote_program" "$remote_run_dir" "${render_options[@]}"; do
  case "$word" in
    *[{}]*) die "braces are not allowed in what is sent to the hosts: \"$word\"" ;;
    *$'\n'*) die "line breaks are not allowed in what is sent to the hosts" ;;
  esac
done

case "$output" in /*) ;; *) output="$PWD/$output" ;; esac
if [ -e "$output" ] && [ ${#force[@]} -eq 0 ]; then
  die "$output exists: give --force to overwrite it"
fi

login_file=$(mktemp /tmp/nimbra-farm-hosts.XXXXXX)
remote_file=$(mktemp /tmp/nimbra-farm-remote.XXXXXX)
stage=$(mktemp -d /tmp/nimbra-farm.XXXXXX)
trap 'rm -f "$login_file" "$remote_file"' EXIT
printf '%s\n' "${hosts[@]}" > "$login_file"
for h in "${hosts[@]}"; do
  case "$h" in :|*/:) ;; *) printf '%s\n' "$h" >> "$remote_file" ;; esac
done

# Each chunk runs in $stage on its host (parallel creates it there) and writes
# segments/segment_NNNN.mp4, which parallel copies back into $stage here.
job=(env)
[ -z "$threads" ] || job+=("LP_NUM_THREADS=$threads")
job+=("$remote_program" -q --run-dir "$remote_run_dir" "${render_options[@]}" --chunk "{}/$chunks" -o segments)
echo "render.sh: $chunks chunks on ${#hosts[@]} hosts, segments in $stage" >&2
transfer=()
[ -s "$remote_file" ] && transfer=(--return '{= $_=sprintf("segments/segment_%04d.mp4",$_) =}')
cd "$stage"
if ! parallel --will-cite -q --sshloginfile "$login_file" -j "$per_host" --halt now,fail=1 --retries 2 \
     --workdir "$stage" "${transfer[@]}" "${job[@]}" ::: $(seq 1 "$chunks"); then
  echo "render.sh: a chunk failed; the finished segments are in $stage/segments" >&2
  exit 1
fi
"$program" --run-dir "$run_dir" --join "$stage/segments" -o "$output" "${force[@]}"

# The copies on the hosts, then the ones here.
if [ -s "$remote_file" ]; then
  parallel --will-cite -q --nonall --sshloginfile "$remote_file" rm -rf -- "$stage" || true
fi
cd /
rm -rf -- "$stage"
