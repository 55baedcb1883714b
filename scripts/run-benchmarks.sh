#!/usr/bin/env bash
# Runs every in-process benchmark (bench/*_bench) and every side-by-side
# comparison script (bench/*.sh) against the build in BUILD_DIR.
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
for b in "$here/$build"/bench/*_bench; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.5 || status=1
done
for s in "$here"/bench/*.sh; do
  [[ -f "$s" ]] || continue
  echo "== $(basename "$s")"
  bash "$s" "$here/$build" || status=1
done
exit $status
