#!/usr/bin/env bash
# How close our GIF palette keeps a picture to its source, beside imagemagick's
# 256-colour Floyd-Steinberg reduction of the same pixels. Each source is
# decoded once by lumaro-cli into a PNG, so that both reductions start from the
# same pixels and one tool (imagemagick's compare) measures both.
# Prints PSNR in dB (higher is closer) and the processor time of each save
# (user + system, all threads: wall time means little on a shared machine).
# Usage: bench/gif-vs-imagemagick.sh BUILD_DIR [PICTURE...]
# With no pictures, measures a 203 x 117 plasma made with a fixed seed.
set -euo pipefail
build=${1:?usage: gif-vs-imagemagick.sh BUILD_DIR [PICTURE...]}
shift
cli=$build/app/lumaro-cli
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if [[ $# -eq 0 ]]; then
  convert -seed 1 -size 203x117 plasma: "$out/plasma.png"
  set -- "$out/plasma.png"
fi

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }
seconds() {
  local TIMEFORMAT='%3U + %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1)
  echo "$t" | bc
}

printf '%-34s %11s %9s %9s %10s %10s\n' picture size lumaro magick "lumaro cpu" "magick cpu"
for src in "$@"; do
  name=$(basename "$src")
  "$cli" convert "$src" "$out/ref.png"
  size=$(identify -format '%wx%h' "$out/ref.png")
  ours_s=$(seconds "$cli" convert "$out/ref.png" "$out/ours.gif")
  theirs_s=$(seconds convert "$out/ref.png" -colors 256 -dither FloydSteinberg "$out/theirs.gif")
  printf '%-34s %11s %9s %9s %10.2f %10.2f\n' "$name" "$size" "$(psnr "$out/ref.png" "$out/ours.gif")" \
    "$(psnr "$out/ref.png" "$out/theirs.gif")" "$ours_s" "$theirs_s"
done
