#!/usr/bin/env bash
# The lossless JPEG turn of lumaro-cli convert beside jpegtran's, on the
# 24 MP photo the decode benchmark makes (decode_bench --make-files, under
# /tmp/lumaro-bench): whole commands, each turning the file 90 degrees
# clockwise with every marker kept. First checks that both results decode to
# the same pixels, so that the two commands are timed doing the same work.
# Usage: bench/lossless-vs-jpegtran.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: lossless-vs-jpegtran.sh BUILD_DIR}
cli=$build/app/lumaro-cli
dir=$("$build/bench/decode_bench" --make-files)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$cli" convert --rotate-right "$dir/photo.jpg" "$out/a.jpg"
jpegtran -rotate 90 -copy all -outfile "$out/b.jpg" "$dir/photo.jpg"
djpeg -ppm -outfile "$out/a.ppm" "$out/a.jpg"
djpeg -ppm -outfile "$out/b.ppm" "$out/b.jpg"
if cmp -s "$out/a.ppm" "$out/b.ppm"; then
  echo "== the same pixels as jpegtran's"
else
  echo "== the pixels differ from jpegtran's" >&2
  exit 1
fi

runs=${RUNS:-10}
echo "== 24 MP JPEG turned right, whole commands"
hyperfine -N -w 2 -r "$runs" \
  "$cli convert --rotate-right $dir/photo.jpg $out/a.jpg" \
  "jpegtran -rotate 90 -copy all -outfile $out/b.jpg $dir/photo.jpg"
