#!/usr/bin/env bash
# The Debian package, built from this build's install rules by CPack: it
# holds the programs, the desktop files, the manual pages and the
# completion under /usr, depends on the libraries it links and recommends
# Qt's translations. Building it
# takes a while, so this runs only with LUMARO_TEST_DEB=1.
# Usage: deb-test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(realpath "$1") version=$2
if [[ ${LUMARO_TEST_DEB:-} != 1 ]]; then echo "LUMARO_TEST_DEB is not 1: skipped"; exit 77; fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$build"
cpack --config CPackConfig.cmake -G DEB -B "$out"
debs=("$out"/lumaro_"$version"_*.deb)
[[ -f ${debs[0]} ]] || { echo "FAIL: no lumaro_${version}_*.deb in $out"; ls "$out"; exit 1; }
deb=${debs[0]}
dpkg-deb -c "$deb"
dpkg-deb -f "$deb"

fail=0
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/lumaro usr/bin/lumaro-cli usr/share/applications/lumaro.desktop \
  usr/share/metainfo/lumaro.metainfo.xml usr/share/man/man1/lumaro.1.gz \
  usr/share/man/man1/lumaro-cli.1.gz usr/share/bash-completion/completions/lumaro-cli \
  usr/share/icons/hicolor/scalable/apps/lumaro.svg usr/share/lumaro/de.lng \
  usr/share/doc/lumaro/copyright usr/share/doc/lumaro/changelog.gz; do
  grep -qx "./$f" <<<"$files" || { echo "FAIL: $f is not in the package"; fail=1; }
done
[[ $(dpkg-deb -f "$deb" Section) == graphics ]] || { echo "FAIL: section is not graphics"; fail=1; }
# From the libraries' shlibs: the C library and the JPEG codec at least.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libjpeg; do
  grep -q "$lib" <<<"$depends" || { echo "FAIL: Depends lacks $lib: $depends"; fail=1; }
done
# Qt's own texts follow the chosen language only with Qt's translations.
[[ $(dpkg-deb -f "$deb" Recommends) == *qt6-translations-l10n* ]] || { echo "FAIL: Recommends lacks qt6-translations-l10n"; fail=1; }
exit $fail
