#!/usr/bin/env bash
# Decode of a 24 MP WebP, AVIF, HEIC and JPEG XL picture: lumaro against each
# library's own command-line decoder, side by side.
#   1. whole commands writing PPM where the tool can (dwebp, djxl), else the
#      tool's cheapest output: Y4M, which even skips the conversion to RGB
#      (avifdec, heif-convert), so those two are flattered;
#   2. lumaro's in-process decode (bench/modern_bench).
# The files are made once with the libraries' own encoders from the
# decode_bench photo, under /tmp/lumaro-bench/modern.
# Usage: bench/modern-vs-decoders.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: modern-vs-decoders.sh BUILD_DIR}
cli=$build/app/lumaro-cli
src=$("$build/bench/decode_bench" --make-files)/photo.png
dir=/tmp/lumaro-bench/modern
mkdir -p "$dir"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[[ -f $dir/photo.webp ]] || cwebp -quiet -q 90 "$src" -o "$dir/photo.webp"
[[ -f $dir/photo.avif ]] || avifenc -s 8 -j 2 -q 80 "$src" "$dir/photo.avif" >/dev/null 2>&1 || \
  avifenc -s 8 -j 2 --min 15 --max 25 "$src" "$dir/photo.avif" >/dev/null
[[ -f $dir/photo.heic ]] || heif-enc -q 90 "$src" -o "$dir/photo.heic" >/dev/null
[[ -f $dir/photo.jxl ]] || cjxl -e 3 -d 1 "$src" "$dir/photo.jxl" >/dev/null 2>&1

runs=${RUNS:-5}
echo "== whole commands (24 MP)"
hyperfine -N -w 1 -r "$runs" "$cli convert $dir/photo.webp $out/a.ppm" "dwebp $dir/photo.webp -ppm -o $out/b.ppm"
hyperfine -N -w 1 -r "$runs" "$cli convert $dir/photo.jxl $out/a.ppm" "djxl $dir/photo.jxl $out/b.ppm"
hyperfine -N -w 1 -r "$runs" "$cli convert $dir/photo.avif $out/a.ppm" "avifdec $dir/photo.avif $out/b.y4m"
hyperfine -N -w 1 -r "$runs" "$cli convert $dir/photo.heic $out/a.ppm" "heif-convert $dir/photo.heic $out/b.y4m"
echo "== in process"
"$build/bench/modern_bench" --benchmark_min_time=2 2>/dev/null | grep BM_
