#!/bin/sh
# Remakes the test pictures: EMF files exported by Inkscape and LibreOffice
# Draw from the SVG pages here, and LibreOffice's frame-true rendering of each
# as the reference. Needs inkscape and soffice; the tests themselves do not.
#   make-data.sh [PAGE...]   pages by SVG name without .svg (default: all)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config/inkscape"
# Text stays text and linear gradients become gradient fills.
cp "$here/inkscape-preferences.xml" "$HOME/.config/inkscape/preferences.xml"
[ $# -gt 0 ] || set -- shapes text letter lineart
for page in "$@"; do
  inkscape "$here/$page.svg" --export-type=emf --export-filename="$here/inkscape_$page.emf"
  soffice --headless --convert-to emf --outdir "$work" "$here/$page.svg"
  cp "$work/$page.emf" "$here/libreoffice_$page.emf"
  for maker in inkscape libreoffice; do
    /usr/bin/python3 "$here/reference.py" "$here/${maker}_$page.emf" "$here/${maker}_$page.ref.png" 150
  done
done
