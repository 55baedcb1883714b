#!/usr/bin/env bash
# Runs every fuzzer in DIR for SECONDS each, starting from its seeds in
# fuzz/seeds/<name>/ (copied, so the committed seeds stay as they are), as
# many at a time as there are cores (JOBS overrides): each fuzzer is one
# process on one core. The EXIF fuzzer, whose input space is the largest,
# gets twice the time, and starts first. Fails on any finding.
set -euo pipefail
dir=$(cd "$1" && pwd)
seconds=${2:-60}
jobs=${JOBS:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
lock=$(mktemp)
trap 'rm -f "$lock"' EXIT

# One fuzzer's run; its report is printed whole when it ends, under a lock,
# so that the reports of runs side by side do not interleave.
run_one() {
  local fuzzer=$1 name t work
  name=$(basename "$fuzzer")
  t=$seconds
  [[ $name == exif_fuzzer ]] && t=$((seconds * 2))
  work=$(mktemp -d)
  if [[ -d "$here/fuzz/seeds/$name" ]]; then cp -r "$here/fuzz/seeds/$name/." "$work/"; fi
  if ! (cd "$work" && "$fuzzer" -max_total_time="$t" -rss_limit_mb=4096 -timeout=20 \
        -print_final_stats=0 "$work" 2>"$work.log"); then
    { echo "== $name for ${t}s"; tail -n 60 "$work.log"; echo "FAILED: $name (crash input kept in $work)"; } |
      flock "$lock" cat
    return 1
  fi
  { echo "== $name for ${t}s"; tail -n 2 "$work.log"; } | flock "$lock" cat
  rm -rf "$work" "$work.log"
}
export -f run_one
export seconds here lock

fuzzers=()
[[ -x $dir/exif_fuzzer ]] && fuzzers+=("$dir/exif_fuzzer")
for fuzzer in "$dir"/*_fuzzer; do
  [[ -x $fuzzer && $fuzzer != "$dir/exif_fuzzer" ]] && fuzzers+=("$fuzzer")
done
(( ${#fuzzers[@]} )) || { echo "no fuzzers in $dir" >&2; exit 1; }
# xargs ends with 123 when any run failed.
printf '%s\0' "${fuzzers[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'run_one "$1"' _
