#!/usr/bin/env bash
# Plays the production under a virtual X server at 1280 x 720 (answering "Fullscreen?"
# with Yes, so it fills the 1280 x 720 screen) and reports the frames the player
# presented: its own summary line at exit (frames, mean frames per second per part,
# the scene scale each part settled on) and the driver's frame-rate dump
# (GALLIUM_HUD=fps, one value every half second).
#
#   bench/player/play_xvfb.sh [BUILD_DIR] [--seconds N] [--counter] [--shot FILE]
#
# --seconds N stops the run (Escape) after N seconds of playing (default: to the end);
# --counter toggles the frame-rate counter on; --shot FILE saves a screenshot (PNG)
# half way. Needs Xvfb, xdotool and xwininfo; LP_NUM_THREADS is passed through.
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
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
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
# The dump has one value per half second from the context's creation; a whole run's
# last 358 values are its 179 seconds of music, which split into the four parts.
for f in "$work"/hud/*; do
  [ -f "$f" ] || continue
  awk -v whole="$([ "$seconds" -gt 0 ] && echo 0 || echo 1)" '
    { v[NR] = $NF }
    function stats(name, a, b,   n, i, j, t, s, x) {
      n = 0; s = 0
      for (i = a; i <= b; i++) if (i >= 1 && i <= NR) { n++; x[n] = v[i]; s += v[i] }
      if (!n) return
      for (i = 2; i <= n; i++) { t = x[i]; for (j = i - 1; j >= 1 && x[j] > t; j--) x[j + 1] = x[j]; x[j + 1] = t }
      printf "driver fps dump, %-8s (%3d half seconds): mean %5.1f, median %5.1f, min %5.1f, max %5.1f\n", name, n, s / n, x[int((n + 1) / 2)], x[1], x[n]
    }
    END {
      if (whole && NR >= 358) {
        first = NR - 358
        stats("genesis", first + 1, first + 82); stats("machine", first + 83, first + 164)
        stats("arena", first + 165, first + 260); stats("storm", first + 261, NR)
      } else stats("all", 1, NR)
    }' "$f"
done
