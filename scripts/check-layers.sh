#!/usr/bin/env bash
# The layer check: every #include "folder/..." of the product's sources must
# point at its own folder or a layer below it, so that the picture library
# never learns of the viewer and no folder knows the window. Run by make test;
# prints each upward include and fails when there is one.
#
#   base < sysinfo < picture < exif, histogram < browse, view, info, prefs < app
#
# Folders of one rank never include each other. Core files (outside ui/)
# include no ui/ header: the core builds without Qt. A ui/ folder includes
# its own core folder and the ones below it, and of the other ui/ folders
# only sysinfo/ui, the widgets' ground floor (the handler guard, the shared
# texts); only app/ui, where the main window lives, includes any ui/ folder.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A rank=([base]=0 [sysinfo]=1 [picture]=2 [exif]=3 [histogram]=3
                 [browse]=4 [view]=4 [info]=4 [prefs]=4 [app]=5)

bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  lineno=${rest%%:*}
  target=$(sed -E 's/^[^"]*#include[[:space:]]*"([^"]+)".*/\1/' <<<"${rest#*:}")
  from=${file%%/*}
  to=${target%%/*}
  [[ -n ${rank[$to]:-} && $target == */* ]] || continue
  from_ui=0; [[ $file == */ui/* ]] && from_ui=1
  to_ui=0; [[ $target == */ui/* ]] && to_ui=1
  why=""
  if [[ $from != "$to" ]] && (( ${rank[$to]} >= ${rank[$from]} )); then
    why="$to is not below $from"
  elif (( to_ui && !from_ui )); then
    why="a core file includes a ui/ header"
  elif (( to_ui )) && [[ $from != "$to" && $to != sysinfo && $file != app/ui/* ]]; then
    why="only app/ui includes another folder's ui/"
  fi
  if [[ -n $why ]]; then
    echo "$file:$lineno: includes $target: $why"
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
           --include='*.cpp' --include='*.h' --include='*.in' "${!rank[@]}")

if (( bad )); then
  echo "layer check: upward includes found (see the table at the top of $0)" >&2
  exit 1
fi
echo "layer check: every include points at its own layer or one below"
