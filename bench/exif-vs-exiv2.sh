#!/usr/bin/env bash
# lumaro-cli exif against exiv2 -pa over the same long list of camera JPEGs
# (a folder repeated to 1000+ arguments), side by side in one hyperfine run.
# Each tool's start-up (its --version run) is subtracted; the result is the
# cost per file of each.
# Usage: bench/exif-vs-exiv2.sh [BUILD_DIR] [JPEG_FOLDER] [MIN_FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
folder=${2:-$here/../shared/samples/jpeg}
min_files=${3:-1000}
cli=$build/app/lumaro-cli
for tool in hyperfine exiv2 python3; do
  command -v "$tool" >/dev/null || { echo "exif-vs-exiv2: $tool is not installed" >&2; exit 1; }
done
[[ -x $cli ]] || { echo "exif-vs-exiv2: no $cli (build lumaro-cli first)" >&2; exit 1; }

# Camera files: JPEGs whose first segments hold an EXIF block.
mapfile -t cameras < <(for f in "$folder"/*.jpg "$folder"/*.jpeg "$folder"/*.JPG; do
  [[ -f $f ]] && head -c 64 "$f" | grep -aq Exif && echo "$f"; done)
[[ ${#cameras[@]} -gt 0 ]] || { echo "exif-vs-exiv2: no camera JPEGs in $folder" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=()
while [[ ${#args[@]} -lt $min_files ]]; do args+=("${cameras[@]}"); done
n=${#args[@]}
printf '%q ' "${args[@]}" > "$work/args"
list=$(cat "$work/args")

echo "exif-vs-exiv2: ${#cameras[@]} camera JPEGs repeated to $n arguments"
hyperfine --warmup 3 --min-runs 15 --style basic --export-json "$work/runs.json" \
  -n "lumaro start-up" "$cli --version" \
  -n "exiv2 start-up" "exiv2 --version" \
  -n "lumaro-cli exif" "$cli exif $list >/dev/null" \
  -n "exiv2 -pa" "exiv2 -pa $list >/dev/null 2>&1 || true"

python3 - "$work/runs.json" "$n" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
n = int(sys.argv[2])
ours = (runs["lumaro-cli exif"]["mean"] - runs["lumaro start-up"]["mean"]) / n * 1e6
theirs = (runs["exiv2 -pa"]["mean"] - runs["exiv2 start-up"]["mean"]) / n * 1e6
print(f"per file: lumaro-cli exif {ours:.1f} us, exiv2 -pa {theirs:.1f} us, ratio {ours / theirs:.2f}")
PY
