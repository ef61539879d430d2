#!/bin/sh
# Regenerates the icon files from the SVG sources in src/:
#   <name>.png (24 px) and <name>@2x.png (48 px, picked up by QIcon on high-density
#   screens) for every toolbar and menu icon; icon.png (256 px) and icon.ico
#   (16 to 256 px) for the window and the desktop; and the smaller sizes of the
#   desktop's hicolor theme (16 to 128 px) in packaging/linux/icons.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -eu
cd "$(dirname "$0")"
for svg in src/*.svg; do
    name=$(basename "$svg" .svg)
    [ "$name" = icon ] && continue
    rsvg-convert -w 24 -h 24 "$svg" -o "$name.png"
    rsvg-convert -w 48 -h 48 "$svg" -o "$name@2x.png"
done
rsvg-convert -w 256 -h 256 src/icon.svg -o icon.png
for size in 16 22 24 32 48 64 128; do
    rsvg-convert -w "$size" -h "$size" src/icon.svg -o "../../packaging/linux/icons/icon-$size.png"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" src/icon.svg -o "$tmp/icon-$size.png"
done
convert "$tmp"/icon-16.png "$tmp"/icon-24.png "$tmp"/icon-32.png "$tmp"/icon-48.png \
        "$tmp"/icon-64.png "$tmp"/icon-128.png "$tmp"/icon-256.png icon.ico
