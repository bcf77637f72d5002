#!/usr/bin/env bash
# Renders the application icon data/icons/trimora.svg into the PNG sizes that the desktop's icon
# theme and the windows use (data/icons/trimora-N.png) and the macOS icon data/icons/trimora.icns.
# The results are kept in the repository, so that a build needs no converter; run this after
# changing the drawing. Needs rsvg-convert (Debian: librsvg2-bin; Homebrew: librsvg).
set -euo pipefail
cd "$(dirname "$0")/.."
icons=data/icons
command -v rsvg-convert >/dev/null || { echo "make_icons.sh: rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for n in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$n" -h "$n" "$icons/trimora.svg" -o "$tmp/trimora-$n.png"
  cp "$tmp/trimora-$n.png" "$icons/trimora-$n.png"
done
# The largest macOS size only goes into the .icns.
rsvg-convert -w 1024 -h 1024 "$icons/trimora.svg" -o "$tmp/trimora-1024.png"
args=()
for n in 16 32 64 128 256 512 1024; do args+=("$n=$tmp/trimora-$n.png"); done
python3 scripts/make_icns.py "$icons/trimora.icns" "${args[@]}"
ls -l "$icons"
