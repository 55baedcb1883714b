#!/usr/bin/env bash
# The software centres' entry: valid AppStream, offering the viewer for the
# same media types as the desktop entry, with the build's version among its
# releases.
# Usage: metainfo-test.sh DESKTOP_DIR VERSION
set -euo pipefail
dir=$1 version=$2
metainfo=$dir/lumaro.metainfo.xml desktop=$dir/lumaro.desktop
fail=0

# The id follows the desktop entry's name (lumaro.desktop) rather than a
# reverse domain name: the project owns no domain to put there, so that one
# remark is taken as a note; every other remark fails.
if command -v appstreamcli >/dev/null; then
  if ! appstreamcli validate --no-net --no-color --override=cid-desktopapp-is-not-rdns=info "$metainfo"; then
    echo "FAIL: appstreamcli validate"; fail=1
  fi
else
  echo "note: appstreamcli not installed, validation skipped"
fi

desktop_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
metainfo_types=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' "$metainfo" | sort)
if [[ -z $desktop_types ]]; then echo "FAIL: no MimeType= in $desktop"; fail=1; fi
if [[ $desktop_types != "$metainfo_types" ]]; then
  echo "FAIL: media types differ (< desktop entry, > metainfo):"
  diff <(echo "$desktop_types") <(echo "$metainfo_types") || true
  fail=1
fi

launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
if [[ $launchable != "$(basename "$desktop")" ]]; then
  echo "FAIL: launchable \"$launchable\" is not $(basename "$desktop")"; fail=1
fi

# The release list names the version being built (1.4.0.0 is released as 1.4.0).
short=${version%.0}
if ! grep -q "<release version=\"$short\"" "$metainfo"; then
  echo "FAIL: no <release version=\"$short\"> in $metainfo"; fail=1
fi
exit $fail
