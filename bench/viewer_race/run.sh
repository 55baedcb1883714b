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

# A display and a session bus of the race's own (the GTK viewers register on
# a bus; a private one keeps them off the caller's and costs none of them its
# start-up).
# shellcheck source=bench/private-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../private-display.sh"
trap stop_private_display EXIT
start_private_display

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
