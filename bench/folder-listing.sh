#!/usr/bin/env bash
# A folder of 10,000 pictures: `find DIR -maxdepth 1` beside the viewer's
# folder change (every tile present and the first picture shown), then the
# viewer's peak memory once all 10,000 thumbnails are made.
# Usage: bench/folder-listing.sh [BUILD_DIR]   (default: build)
set -euo pipefail
BUILD=${1:-build}
DIR=${TMPDIR:-/tmp}/lumaro-folder-10000
BENCH="$BUILD/bench/browse_bench"
TEST="$BUILD/tests/ui_browse_bigfolder_test"
[ -x "$BENCH" ] && [ -x "$TEST" ] || { echo "build $BENCH and $TEST first" >&2; exit 1; }
[ -f "$DIR/img109999.jpg" ] || "$BENCH" --make-folder "$DIR" 10000
hyperfine --warmup 2 --runs 10 -n "find -maxdepth 1" "find $DIR -maxdepth 1"
"$BENCH" --benchmark_filter=BM_ListTenThousandFiles
LUMARO_BIG_FOLDER="$DIR" QT_QPA_PLATFORM=offscreen "$TEST" 2>&1 | grep -E "folder change|thumbnails made|OK|FAILED"
