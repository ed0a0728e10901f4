#!/bin/sh
# Remakes the test pictures from the SVG pages here: EMF files exported by
# Inkscape and LibreOffice Draw, each page as PDF (Inkscape's PDF export, with
# its fonts embedded), the PDF imported into LibreOffice Draw and exported as
# EMF (such a page names its faces as the PDF does: "LiberationSerif",
# "DejaVuSans"), and LibreOffice's frame-true rendering of each EMF as the
# reference. Needs inkscape and soffice; the tests themselves do not.
#   make-data.sh [PAGE...]   pages by SVG name without .svg (default: all)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config/inkscape" "$work/svg" "$work/pdf"
# Text stays text and linear gradients become gradient fills.
cp "$here/inkscape-preferences.xml" "$HOME/.config/inkscape/preferences.xml"
# --- begin: the pictures page ------------------------------------------------
# "pictures": a page of a 1-bit, a 4-bit and an RGB PNG that pictures.py
# writes; LibreOffice Draw exports the paletted ones as run-length DIBs.
# LibreOffice alone makes it, with all pages or when named.
make_pictures() {
  /usr/bin/python3 "$here/pictures.py" "$work/pictures.svg"
  soffice --headless --convert-to emf --outdir "$work" "$work/pictures.svg"
  cp "$work/pictures.emf" "$here/libreoffice_pictures.emf"
  /usr/bin/python3 "$here/reference.py" "$here/libreoffice_pictures.emf" \
    "$here/libreoffice_pictures.ref.png" 150
}
svg_pages=""
for page in "$@"; do
  if [ "$page" = pictures ]; then make_pictures; else svg_pages="$svg_pages $page"; fi
done
if [ $# -eq 0 ]; then
  make_pictures
elif [ -z "$svg_pages" ]; then
  exit 0
else
  # shellcheck disable=SC2086 # page names have no spaces
  set -- $svg_pages
fi
# --- end: the pictures page --------------------------------------------------
[ $# -gt 0 ] || set -- shapes text letter lineart greys colours
for page in "$@"; do
  inkscape "$here/$page.svg" --export-type=emf --export-filename="$here/inkscape_$page.emf"
  inkscape "$here/$page.svg" --export-type=pdf --export-filename="$here/$page.pdf"
  soffice --headless --convert-to emf --outdir "$work/svg" "$here/$page.svg"
  cp "$work/svg/$page.emf" "$here/libreoffice_$page.emf"
  soffice --headless --infilter=draw_pdf_import --convert-to emf --outdir "$work/pdf" "$here/$page.pdf"
  cp "$work/pdf/$page.emf" "$here/pdfimport_$page.emf"
  for maker in inkscape libreoffice pdfimport; do
    /usr/bin/python3 "$here/reference.py" "$here/${maker}_$page.emf" "$here/${maker}_$page.ref.png" 150
  done
done
