#!/bin/sh
# Draws the pictures of the lesson (docs/lesson.md) into docs/, from the sample configuration in
# examples/ (the one sealdemo and fixedseal are built with), or from the seeded ones the lesson
# makes, with a built spnlab. The same spnlab and fonts give the same files byte for byte.
#
# Usage: docs/make-pictures.sh [BUILD_DIR]     (default: build/release)
set -eu

docs=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$docs")
build=${1:-$top/build/release}
spnlab=$build/spnlab
examples=$top/examples
if [ ! -x "$spnlab" ]; then
    echo "make-pictures.sh: $spnlab not found: build it first (cmake --build --preset release)" >&2
    exit 1
fi

# picture NAME ARGUMENT...: docs/NAME.png, drawn by spnlab ARGUMENT... --picture; what the
# command prints is not kept.
picture() {
    name=$1
    shift
    "$spnlab" "$@" --picture "$docs/$name.png" >/dev/null
    echo "docs/$name.png"
}

# The known-plaintext search needs a ciphertext: the sample text enciphered by textseal.
sealed=$(mktemp)
trap 'rm -f "$sealed"' EXIT
"$build/textseal" "$examples/key.txt" "$examples/subst.txt" "$examples/perm.txt" \
    "$examples/plain.txt" "$sealed" >/dev/null

# One line a picture.
picture trace-encipher trace -c "$examples" 0x3C
picture trace-decipher trace -c "$examples" --decipher 0x3C
picture codebook codebook -c "$examples"
picture sbox sbox -c "$examples"
picture pbox pbox -c "$examples"
picture keyspace attack -c "$examples" --known "$examples/plain.txt" "$sealed"

# The ciphertext-only search on the sample text in capitals enciphered by rawseal, as in the
# lesson.
caps=$(mktemp)
caps_sealed=$(mktemp)
trap 'rm -f "$sealed" "$caps" "$caps_sealed"' EXIT
tr a-z A-Z <"$examples/plain.txt" >"$caps"
"$build/rawseal" "$examples/subst.bin" "$examples/perm.bin" "$examples/key.bin" "$caps" \
    "$caps_sealed" >/dev/null
picture frequencies attack --raw -c "$examples" "$caps_sealed"

# Heys' cipher, under the round keys of seed 2024, as in the lesson.
keys=$(mktemp -d)
trap 'rm -f "$sealed" "$caps" "$caps_sealed"; rm -rf "$keys"' EXIT
"$spnlab" keygen --network heys --seed 2024 "$keys/k" >/dev/null
picture trace-heys trace --network heys --keys "$keys/k/keys.txt" 0x0B00

# The avalanche of the lesson's own configuration (seed 2024) under its key, and of Heys' cipher
# over its sample of round keys (seed 0).
"$spnlab" keygen --seed 2024 "$keys/lab" >/dev/null
picture avalanche avalanche -c "$keys/lab"
picture avalanche-heys avalanche --network heys --all-keys

# The differential and linear lessons on Heys' cipher: the best characteristic and trail from
# 0x0B00, and the counters of the last-round attacks on 5000 chosen pairs and on 10000 known
# plaintexts, drawn from the seeds of the lesson.
picture differential-heys differential --network heys --input-difference 0x0B00 --top 1
picture linear-heys linear --network heys --input-mask 0x0B00 --top 1
"$spnlab" chosen --network heys --difference 0x0B00 --pairs 5000 --seed 1 "$keys/pairs" >/dev/null
"$spnlab" encipher --network heys --keys "$keys/k/keys.txt" "$keys/pairs" "$keys/pairs.sealed"
picture attack-differential-heys attack --network heys --differential 0x0B00 "$keys/pairs" "$keys/pairs.sealed"
"$spnlab" chosen --network heys --difference 0x0001 --pairs 5000 --seed 2 "$keys/known" >/dev/null
"$spnlab" encipher --network heys --keys "$keys/k/keys.txt" "$keys/known" "$keys/known.sealed"
picture attack-linear-heys attack --network heys --linear --input-mask 0x0B00 --output-mask 0x0505 \
    "$keys/known" "$keys/known.sealed"

# The sample picture's colours enciphered by PRESENT-80 in ECB and in CBC, as in the lesson's
# section on modes (the IV given, so that the same file comes out again).
for mode in ecb cbc; do
    "$spnlab" picture-cipher --force --network present80 --key 00000000000000000000 \
        --mode "$mode" $([ "$mode" = cbc ] && echo --iv 0123456789ABCDEF) \
        "$examples/picture.png" "$docs/modes-$mode.png" >/dev/null
    echo "docs/modes-$mode.png"
done

# A class's worksheet, as docs/teaching.md makes it (its secret, roster and assignment): the
# first page of worksheets.pdf, drawn by pdftoppm (Debian's poppler-utils), when it is there.
if command -v pdftoppm >/dev/null 2>&1; then
    printf '%s' 'a secret for this page only: 32b' >"$keys/page.key"
    printf 'id,name\nst01,Émilie Durand\nst02,"Lefèvre, François"\nst03,Zoë O'"'"'Brien\nst04,Jürgen Müller\n' >"$keys/roster.csv"
    "$spnlab" class make --secret "$keys/page.key" --roster "$keys/roster.csv" \
        --course 'Cryptographie appliquée' --assignment 'TP 2: the key of a known plaintext' \
        --kind key-search "$keys/tp2" >/dev/null
    pdftoppm -png -r 100 -f 1 -l 1 -singlefile "$keys/tp2/worksheets.pdf" "$docs/class-worksheet"
    echo "docs/class-worksheet.png"
else
    echo "docs/class-worksheet.png: skipped, pdftoppm (poppler-utils) not found"
fi
