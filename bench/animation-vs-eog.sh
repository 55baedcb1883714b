#!/usr/bin/env bash
# Processor time per second of playback of an animated GIF (800 x 600, 25
# frames a second, stripes moving over the whole canvas, made by
# make_animated_gif) in Lumaro beside eog, each alone under a private Xvfb.
# After a settling time, the viewer's user + system time (all its threads,
# from /proc/PID/stat) is read at the start and at the end of SECONDS of
# playback; both windows show the picture at its natural size.
#
# Usage: bench/animation-vs-eog.sh BUILD_DIR
#   SECONDS_PLAYED=10 SETTLE=3 ROUNDS=2   seconds measured, seconds before, runs per viewer
#   VIEWERS="lumaro eog"
set -euo pipefail
build=$(cd "${1:?usage: animation-vs-eog.sh BUILD_DIR}" && pwd)
lumaro=$build/app/lumaro
maker=$build/bench/make_animated_gif
played=${SECONDS_PLAYED:-10}
settle=${SETTLE:-3}
rounds=${ROUNDS:-2}
viewers=${VIEWERS:-lumaro eog}
work=$(mktemp -d)
gif=$work/stripes.gif
"$maker" "$gif" 800 600 50 4

viewer_pid=""
cleanup() {
  [[ -n "$viewer_pid" ]] && kill "$viewer_pid" 2>/dev/null
  stop_private_display
  rm -rf "$work"
}
# shellcheck source=bench/private-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/private-display.sh"
trap cleanup EXIT
start_private_display
# Each viewer's settings in a home of its own, made fresh.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"

ticks=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

echo "GIF 800x600, 50 frames at 40 ms, played ${played} s after ${settle} s settling, $rounds runs each"
printf '%-8s %5s %18s\n' viewer run "cpu ms per second"
for v in $viewers; do
  case $v in
    lumaro) cmd=("$lumaro" "$gif") ;;
    eog) cmd=(eog "$gif") ;;
    *) echo "animation-vs-eog.sh: unknown viewer $v" >&2; continue ;;
  esac
  if ! command -v "${cmd[0]}" >/dev/null; then
    echo "animation-vs-eog.sh: ${cmd[0]} not installed (bash scripts/install-deps.sh --bench)" >&2
    continue
  fi
  for run in $(seq "$rounds"); do
    "${cmd[@]}" >/dev/null 2>&1 &
    viewer_pid=$!
    sleep "$settle"
    start=$(cpu_ticks "$viewer_pid")
    sleep "$played"
    end=$(cpu_ticks "$viewer_pid")
    kill "$viewer_pid" 2>/dev/null
    wait "$viewer_pid" 2>/dev/null || true
    viewer_pid=""
    printf '%-8s %5d %18.1f\n' "$v" "$run" "$(bc -l <<<"($end - $start) * 1000 / $ticks / $played")"
  done
done
