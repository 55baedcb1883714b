#!/usr/bin/env bash
# The viewer race: Lumaro against eog, geeqie and gthumb, one after the other
# in one run, on a folder of 24 MP JPEG photos, under a private Xvfb whose
# screen is 1920x1080x24 with every viewer's window held at 1280x900.
# Prints launch to window mapped, launch to first picture, the first Next
# after launch, Next (median) and VmHWM 8 s after launch; the samples go to
# stderr. See viewer_race.cpp for how "shown" is read from the screen.
#
# Usage: bench/viewer_race/run.sh BUILD_DIR
#   VIEWERS="lumaro eog geeqie gthumb"  which viewers, in that order
#   ROUNDS=3 NEXTS=5                    launches per viewer (two each) and Nexts per launch
#   PHOTOS=/tmp/lumaro-bench-photos     where the photos are made (kept for the next run)
#   LOG=/tmp/lumaro-viewer-race.log     the viewers' own output
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
race=$build/bench/viewer_race/viewer_race
lumaro=$build/app/lumaro
photos=${PHOTOS:-/tmp/lumaro-bench-photos}
viewers=${VIEWERS:-lumaro eog geeqie gthumb}
rounds=${ROUNDS:-3}
nexts=${NEXTS:-5}
log=${LOG:-/tmp/lumaro-viewer-race.log}
: >"$log"
count=10

[[ -x "$race" ]] || { echo "run.sh: $race not built (needs libx11-dev and libxtst-dev)" >&2; exit 2; }

# Ten 6000x4000 photos, each of its own seed; plasma takes a while, so they
# are kept between runs.
mkdir -p "$photos"
convert=convert
[[ -x /usr/bin/convert ]] && convert=/usr/bin/convert
made=()
for i in $(seq -w 1 $count); do
  f=$photos/photo_$i.jpg
  [[ -s "$f" ]] && continue
  "$convert" -seed "$((10#$i))" -size 6000x4000 plasma:fractal -quality 90 "$f.tmp.jpg" &
  made+=("$f")
  if (( ${#made[@]} % $(nproc) == 0 )); then wait; fi
done
wait
for f in "${made[@]}"; do mv "$f.tmp.jpg" "$f"; done

# A display number nobody uses.
display=90
while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
bus_pid=""
cleanup() {
  [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=:$display
# The GTK viewers register on a session bus; a private one keeps them off the
# caller's and costs none of them its start-up.
if command -v dbus-daemon >/dev/null; then
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  bus_pid=$(sed -n 2p <<<"$bus")
else
  unset DBUS_SESSION_BUS_ADDRESS
fi
export NO_AT_BRIDGE=1

echo "Xvfb 1920x1080x24, windows 1280x900, $count photos 6000x4000 in $photos, $rounds x 2 launches per viewer"
"$race" --header
first=$photos/photo_01.jpg
for v in $viewers; do
  case $v in
    lumaro) cmd=("$lumaro" "$photos"); key=Right ;;
    eog)    cmd=(eog "$first"); key=Right ;;
    geeqie) cmd=(geeqie "$first"); key=Page_Down ;;
    gthumb) cmd=(gthumb "$first"); key=Page_Down ;;
    *) echo "run.sh: unknown viewer $v" >&2; continue ;;
  esac
  if ! command -v "${cmd[0]}" >/dev/null; then
    printf '%-8s not installed\n' "$v"
    continue
  fi
  "$race" --rounds "$rounds" --nexts "$nexts" --log "$log" "$v" "$key" -- "${cmd[@]}"
done
