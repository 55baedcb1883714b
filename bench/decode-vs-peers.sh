#!/usr/bin/env bash
# Compares lumaro's decoders with the reference tools on the same 24 MP files
# (made by decode_bench --make-files under /tmp/lumaro-bench):
#   1. in-process JPEG decode into the reused bitmap vs tjbench (BGRX);
#   2. whole commands: lumaro-cli convert IN.jpg OUT.ppm vs djpeg -ppm;
#   3. PNG and TIFF: lumaro-cli convert to PPM vs vips copy to PPM.
# Usage: bench/decode-vs-peers.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: decode-vs-peers.sh BUILD_DIR}
cli=$build/app/lumaro-cli
bench=$build/bench/decode_bench
dir=$("$bench" --make-files)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== in-process JPEG decode (ms per 24 MP picture)"
"$bench" --benchmark_filter='BM_DecodeJpeg24MP' --benchmark_min_time=3 2>/dev/null | grep BM_
cp "$dir/photo.jpg" "$out/tj.jpg"
(cd "$out" && tjbench tj.jpg -bgrx -benchtime 5 -warmup 1 -nowrite | grep -E "Frame rate|Throughput")

runs=${RUNS:-10}
echo "== JPEG to PPM, whole commands"
hyperfine -N -w 2 -r "$runs" \
  "$cli convert $dir/photo.jpg $out/a.ppm" \
  "djpeg -ppm -outfile $out/b.ppm $dir/photo.jpg"
for f in photo.png photo.tif photo-lzw.tif; do
  echo "== $f to PPM, whole commands"
  hyperfine -N -w 2 -r "$runs" \
    "$cli convert $dir/$f $out/a.ppm" \
    "vips copy $dir/$f $out/b.ppm"
done
