#!/bin/sh
# Remakes LibreOffice's renderings of a recording of the sample pages: the
# samples four per sheet on LX4535, recorded by drvprint into a spool set, and
# each page file rendered frame-true at 150 dpi by emfrender's reference.py.
# Needs soffice and a build; the tests themselves do not.
#   make-references.sh [BUILD]   (default: build/normal of this checkout)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../../.." && pwd)
build=${1:-$root/build/normal}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
job=$("$build/tools/drvprint/drvprint" --model LX4535 --nup 4 --spool-set "$work/set" "$root/samples")
n=0
for sample in $(cd "$root/samples" && ls *.emf | sort); do
  n=$((n + 1))
  page=$(printf '%s/EMF%05d.DAT' "${job%.SPL}" "$n")
  /usr/bin/python3 "$root/tools/emfrender/tests/data/reference.py" "$page" \
    "$here/LX4535-${sample%.emf}.ref.png" 150
done
