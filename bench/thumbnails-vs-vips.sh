#!/usr/bin/env bash
# Thumbnails of 40 camera-like 24 MP photos, with and without EXIF thumbnails:
# lumaro-cli thumbnail (one worker, the viewer's maker) beside vipsthumbnail -s 100.
# Usage: bench/thumbnails-vs-vips.sh [BUILD_DIR]   (default: build)
set -euo pipefail
BUILD=${1:-build}
WORK=${TMPDIR:-/tmp}/lumaro-thumbs-vs-vips
BENCH="$BUILD/bench/browse_bench"
CLI="$BUILD/app/lumaro-cli"
for tool in vipsthumbnail hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$BENCH" ] && [ -x "$CLI" ] || { echo "build $BENCH and $CLI first" >&2; exit 1; }
mkdir -p "$WORK"
[ -f "$WORK/exif/DSC00039.jpg" ] || "$BENCH" --make-photos "$WORK/exif" 40 exif
[ -f "$WORK/plain/DSC00039.jpg" ] || "$BENCH" --make-photos "$WORK/plain" 40 plain
for kind in exif plain; do
  echo "== 40 photos, $kind"
  rm -rf "$WORK/out-lumaro-$kind" "$WORK/out-vips-$kind"
  mkdir -p "$WORK/out-vips-$kind"
  hyperfine --warmup 1 --runs 5 \
    --export-markdown "$WORK/$kind.md" \
    -n "lumaro-cli thumbnail" "$CLI thumbnail $WORK/$kind $WORK/out-lumaro-$kind" \
    -n "vipsthumbnail -s 100" "vipsthumbnail -s 100 -o $WORK/out-vips-$kind/%s.png $WORK/$kind/*.jpg"
done
