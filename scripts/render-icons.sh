#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the window program's icon into the PNG sizes that are installed into the hicolor
# theme (resources/icons/SIZE.png). 16, 24 and 32 pixels come from the small drawing,
# whose edges sit on the pixel grid; 48 pixels and up from the full one. Needs rsvg-convert
# (Debian package librsvg2-bin). Run it after changing an icon drawing, and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/../resources"
for size in 16 24 32 48 64 128 256; do
  case $size in
    16 | 32) drawing=ferrolune-16.svg ;;
    24) drawing=ferrolune-24.svg ;;
    *) drawing=ferrolune.svg ;;
  esac
  rsvg-convert --width "$size" --height "$size" "$drawing" --output "icons/$size.png"
done
