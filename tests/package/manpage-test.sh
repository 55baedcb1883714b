#!/usr/bin/env bash
# The manual pages against the program: every command and every option that
# `lumaro-cli --help` prints is described in lumaro-cli.1, both pages carry
# the build's version, and man renders them without a warning.
# Usage: manpage-test.sh LUMARO_CLI MAN_DIR VERSION
set -euo pipefail
cli=$1 mandir=$2 version=${3%.0}
page=$mandir/lumaro-cli.1
fail=0

help=$("$cli" --help)
# The page's text with troff's escapes taken out: \- is a dash, \fB and the
# like switch fonts.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")

# Commands: the first word of each line under "Commands:".
commands=$(awk '/^Commands:/ {on = 1; next} on && NF {print $1}' <<<"$help")
if [[ -z $commands ]]; then echo "FAIL: no commands found in --help"; fail=1; fi
for c in $commands; do
  # Each command heads an entry of its own: ".B name" or ".BI name ...".
  if ! grep -Eq "^\.BI? +$c( |$)" <<<"$text"; then
    echo "FAIL: command \"$c\" has no entry in $page"; fail=1
  fi
done

# Options: every --word (and -X) that --help prints anywhere.
options=$(grep -oE -- '(^|[^[:alnum:]-])--?[[:alnum:]][[:alnum:]-]*' <<<"$help" | sed 's/^[^-]*//' | sort -u)
if [[ -z $options ]]; then echo "FAIL: no options found in --help"; fail=1; fi
for o in $options; do
  if ! grep -Eq -- "(^|[^[:alnum:]-])$o([^[:alnum:]-]|$)" <<<"$text"; then
    echo "FAIL: option \"$o\" is not in $page"; fail=1
  fi
done

for p in "$mandir"/lumaro.1 "$page"; do
  if ! grep -q "^\.TH .*\"Lumaro $version\"" "$p"; then
    echo "FAIL: $p does not name version $version in its .TH line"; fail=1
  fi
done

if command -v man >/dev/null; then
  for p in "$mandir"/lumaro.1 "$page"; do
    # Rendered at a fixed width so that a line too long to break is seen.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$p" 2>&1 >/dev/null) || {
      echo "FAIL: man could not render $p"; fail=1; }
    if [[ -n $warnings ]]; then echo "FAIL: man warns about $p:"; echo "$warnings"; fail=1; fi
  done
else
  echo "note: man not installed, rendering not checked"
fi
exit $fail
