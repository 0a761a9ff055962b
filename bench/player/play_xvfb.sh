#!/usr/bin/env bash
# Plays the production under a virtual X server at 1280 x 720 (answering "Fullscreen?"
# with Yes, so it fills the 1280 x 720 screen) and reports the frames the player
# presented: its own summary line at exit (frames, mean frames per second per part,
# the scene scale each part settled on) and the driver's frame-rate dump
# (GALLIUM_HUD=fps, one value about every half second). The driver counts swaps: with
# the player's pipelined presentation (the default on the CPU renderer) there are none
# and the dump stays empty; NIMBRA_PRESENT=swap (passed through) presents by swapping.
#
#   bench/player/play_xvfb.sh [BUILD_DIR] [--seconds N] [--counter] [--shot FILE]
#
# --seconds N stops the run (Escape) after N seconds of playing (default: to the end);
# --counter toggles the frame-rate counter on; --shot FILE saves a screenshot (PNG)
# half way. Needs Xvfb, xdotool and xwininfo; LP_NUM_THREADS and NIMBRA_PRESENT are
# passed through.
set -euo pipefail
build=build
seconds=0
counter=0
shot=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --counter) counter=1; shift ;;
    --shot) shot=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
build=$(realpath "$build")
work=$(mktemp -d)
trap 'kill $xpid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

for n in $(seq 700 760); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb :$n -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
export DISPLAY=:$n
mkdir -p "$work/hud"

(cd "$build/run" && GALLIUM_HUD=fps GALLIUM_HUD_DUMP_DIR="$work/hud" exec "$build/src/app/nimbra") \
  >"$work/out.log" 2>&1 & pid=$!

# The top-level window titled Nimbra of that size (-v SIZE: of any other size).
window() { xwininfo -root -children 2>/dev/null | grep '"Nimbra"' | grep "$@" | awk '{print $1}' | head -1 || true; }
for _ in $(seq 300); do q=$(window -v 1280x720); [ -n "$q" ] && break; sleep 0.1; done
xdotool windowfocus --sync "$q" key Return
start=$(date +%s.%N)
for _ in $(seq 1200); do w=$(window 1280x720); [ -n "$w" ] && break; sleep 0.1; done
echo "window after $(echo "$(date +%s.%N) - $start" | bc) s"
[ "$counter" = 1 ] && { sleep 1; xdotool windowfocus --sync "$w" key f; }
if [ -n "$shot" ]; then
  sleep "$(( seconds > 0 ? seconds / 2 : 60 ))"
  import -display :$n -window root "$shot"
fi
if [ "$seconds" -gt 0 ]; then
  while kill -0 $pid 2>/dev/null && [ "$(echo "$(date +%s.%N) - $start < $seconds" | bc)" = 1 ]; do sleep 0.5; done
  xdotool windowfocus --sync "$w" keydown Escape 2>/dev/null || true
fi
wait $pid || true
xdotool keyup Escape 2>/dev/null || true
grep -h "^nimbra:" "$work/out.log" || { echo "no summary; output:"; cat "$work/out.log"; }
# The dump has one value per update of the driver's counter (every half second, at
# the next frame): the whole run's distribution; the player's own line splits by part.
for f in "$work"/hud/*; do
  [ -f "$f" ] || continue
  awk '{print $NF}' "$f" | sort -n | awk '{v[NR]=$1; s+=$1} END {if (NR) printf "driver fps dump (%d updates): mean %.1f, median %.1f, min %.1f, max %.1f\n", NR, s/NR, v[int((NR+1)/2)], v[1], v[NR]}'
done
