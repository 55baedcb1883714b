#!/usr/bin/env bash
# Installs the Debian packages Lumaro needs to build, test and run; does
# nothing when they are all there. With --bench, also the tools that the
# benchmarks compare against; with --deb, what make deb checks the package
# with.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev libgif-dev libimagequant-dev zlib1g-dev
  libwebp-dev libavif-dev libheif-dev libjxl-dev libbrotli-dev libraw-dev liblcms2-dev libxcb1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev lld
  fonts-dejavu-core imagemagick
  libjpeg-turbo-progs
  desktop-file-utils
  appstream man-db bash-completion  # the packaging checks
  nlohmann-json3-dev qt6-translations-l10n
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(hyperfine exiv2 libvips-tools imagemagick xvfb xauth time
    webp libavif-bin libheif-examples libjxl-tools
    libx11-dev libxtst-dev dbus-daemon eog geeqie gthumb)
fi
if [[ "${1:-}" == "--deb" ]]; then
  packages+=(dpkg-dev file lintian)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
