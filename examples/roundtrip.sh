#!/bin/sh
# Round trip of the sample file through both families of tools, with the sample
# configuration: encipher, decipher, compare with the original.
# Usage: examples/roundtrip.sh [BUILD_DIR]   (default build/release)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/textseal" "$here/key.txt" "$here/subst.txt" "$here/perm.txt" "$here/plain.txt" "$work/plain.sealed"
"$bin/textunseal" "$here/key.txt" "$here/subst.txt" "$here/perm.txt" "$work/plain.sealed" "$work/plain.text-back"
cmp "$here/plain.txt" "$work/plain.text-back"

"$bin/rawseal" "$here/subst.bin" "$here/perm.bin" "$here/key.bin" "$here/plain.txt" "$work/plain.raw"
"$bin/rawunseal" "$here/subst.bin" "$here/perm.bin" "$here/key.bin" "$work/plain.raw" "$work/plain.raw-back"
cmp "$here/plain.txt" "$work/plain.raw-back"

echo "round trip OK: text and raw tools give back $(wc -c < "$here/plain.txt") bytes"
