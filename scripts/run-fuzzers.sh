#!/usr/bin/env bash
# Runs every fuzzer in DIR for SECONDS each, starting from its seeds in
# fuzz/seeds/<name>/ (copied, so the committed seeds stay as they are).
# The EXIF fuzzer, whose input space is the largest, gets twice the time.
# Fails on any finding.
set -euo pipefail
dir=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
for fuzzer in "$dir"/*_fuzzer; do
  [[ -x "$fuzzer" ]] || continue
  name=$(basename "$fuzzer")
  t=$seconds
  [[ $name == exif_fuzzer ]] && t=$((seconds * 2))
  work=$(mktemp -d)
  if [[ -d "$here/fuzz/seeds/$name" ]]; then cp -r "$here/fuzz/seeds/$name/." "$work/"; fi
  echo "== $name for ${t}s"
  if ! (cd "$work" && "$fuzzer" -max_total_time="$t" -rss_limit_mb=4096 -timeout=20 \
        -print_final_stats=0 "$work" 2>"$work.log"); then
    tail -n 60 "$work.log"
    echo "FAILED: $name (crash input kept in $work)"
    status=1
    continue
  fi
  tail -n 2 "$work.log"
  rm -rf "$work" "$work.log"
done
exit $status
