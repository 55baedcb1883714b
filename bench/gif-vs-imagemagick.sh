#!/usr/bin/env bash
# How close our GIF palette keeps a picture to its source, beside imagemagick's
# 256-colour Floyd-Steinberg reduction of the same pixels. Each source is
# decoded once by lumaro-cli into a PNG, so that both reductions start from the
# same pixels and one tool (imagemagick's compare) measures both.
# Prints PSNR in dB (higher is closer) and the time of each save.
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
seconds() { local t0=$EPOCHREALTIME; "$@" >/dev/null; echo "$EPOCHREALTIME - $t0" | bc; }

printf '%-34s %11s %9s %9s %9s %9s\n' picture size lumaro magick "lumaro s" "magick s"
for src in "$@"; do
  name=$(basename "$src")
  "$cli" convert "$src" "$out/ref.png"
  size=$(identify -format '%wx%h' "$out/ref.png")
  ours_s=$(seconds "$cli" convert "$out/ref.png" "$out/ours.gif")
  theirs_s=$(seconds convert "$out/ref.png" -colors 256 -dither FloydSteinberg "$out/theirs.gif")
  printf '%-34s %11s %9s %9s %9.2f %9.2f\n' "$name" "$size" "$(psnr "$out/ref.png" "$out/ours.gif")" \
    "$(psnr "$out/ref.png" "$out/theirs.gif")" "$ours_s" "$theirs_s"
done
