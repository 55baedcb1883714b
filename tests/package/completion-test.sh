#!/usr/bin/env bash
# The bash completion of lumaro-cli, run as bash runs it (with
# bash-completion's helpers): commands and options as `lumaro-cli --help`
# names them, and file names filtered by what each command takes.
# Usage: completion-test.sh LUMARO_CLI COMPLETION_SCRIPT
set -uo pipefail
cli=$(realpath "$1") script=$(realpath "$2")

helpers=""
for f in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
  [[ -r $f ]] && { helpers=$f; break; }
done
if [[ -z $helpers ]]; then echo "bash-completion not installed: skipped"; exit 77; fi
# shellcheck disable=SC1090
source "$helpers"
# shellcheck disable=SC1090
source "$script"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir sub
touch a.jpg B.JPG c.dng d.txt e.webp notes

# Completes the words given (the last one is the one being typed) and prints
# the candidates sorted, one per line.
complete_words() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _lumaro_cli lumaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

fail=0
expect() {
  local want=$1 got
  shift
  got=$(complete_words "$@")
  if [[ $got != "$(printf '%s\n' $want | sort)" ]]; then
    echo "FAIL: lumaro-cli $* <TAB>"
    echo "  want: $(echo $want)"
    echo "  got:  $(echo $got)"
    fail=1
  fi
}

help=$("$cli" --help)
commands=$(awk '/^Commands:/ {on = 1; next} on && NF {print $1}' <<<"$help")

# Command and option prefixes.
expect "properties" pro
expect "$commands" ""
expect "--version" --v
expect "--help --version" --
expect "--check --json" info --
expect "--rotate-left --rotate-right" convert --rot
expect "--flip-horizontal --flip-vertical" convert a.jpg --fl
expect "--json" exif --
expect "" histogram --

# Every option of every command's help line is offered for that command.
for c in $commands; do
  options=$(awk -v c="$c" '/^Commands:/ {on = 1; next} on && $1 == c' <<<"$help" |
    grep -oE -- '--[[:alnum:]][[:alnum:]-]*' | sort -u)
  [[ -n $options ]] && expect "$options" "$c" --
done

# File names: pictures (either case) and folders for the commands that read
# pictures; anything for convert's output; folders only for thumbnail.
pictures="a.jpg B.JPG c.dng e.webp sub"
expect "$pictures" exif ""
expect "$pictures" info --check ""
expect "$pictures" convert --invert ""
expect "a.jpg" properties a
expect "B.JPG" histogram B
expect "" histogram a.jpg ""
expect "d.txt" convert a.jpg d
expect "sub" thumbnail ""
expect "sub" thumbnail sub ""
expect "" thumbnail sub sub ""
exit $fail
