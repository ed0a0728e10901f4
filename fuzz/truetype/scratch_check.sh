#!/bin/sh
# Runs a fuzz target on one input with TMPDIR set to a folder of its own,
# dated in the past: the target's scratch files are made there (the folder's
# date moves) and are gone when it ends (the folder is empty). The platform's
# own root goes elsewhere (WINPLAT_ROOT), so that the folder holds the
# target's files alone.
#   scratch_check.sh TARGET INPUT
set -eu
target=$1
input=$2
dir=$(mktemp -d)
root=$(mktemp -d)
trap 'rm -rf "$dir" "$root"' EXIT
touch -d '2000-01-01 00:00:00' "$dir"
before=$(stat -c %Y "$dir")
if ! TMPDIR=$dir WINPLAT_ROOT=$root "$target" "$input" >"$root/log" 2>&1; then
    cat "$root/log"
    echo "scratch_check: $target failed on $input"
    exit 1
fi
if [ "$(stat -c %Y "$dir")" = "$before" ]; then
    echo "scratch_check: $target made nothing in TMPDIR"
    exit 1
fi
left=$(ls -A "$dir")
if [ -n "$left" ]; then
    echo "scratch_check: $target left in TMPDIR: $left"
    exit 1
fi
