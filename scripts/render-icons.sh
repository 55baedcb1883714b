#!/usr/bin/env bash
# Renders desktop/icons/lumaro.svg to the committed PNG sizes. Run after
# changing the drawing (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../desktop/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" lumaro.svg -o "lumaro-$size.png"
done
