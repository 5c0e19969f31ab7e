#!/bin/sh
# Writes the two models of English and French text that `spnlab attack` scores keys with:
# study/text_model.cpp, the frequency of each byte value, and study/pair_model.cpp, the
# frequency of each byte after the one before it, capitals read as small letters.
#
# Usage: scripts/make-text-model.sh [DIR]    (DIR: where to write them, study by default)
#
# The corpus is one book in both languages, the Debian Reference in its plain-text editions
# (Debian packages debian-reference-en and debian-reference-fr: apt-get install them first;
# SPN_CORPUS_DIR names another directory holding debian-reference.en.txt.gz and
# debian-reference.fr.txt.gz). Each edition is cleaned of its page layout: the blanks that
# indent each line are removed and the lines of its ASCII-drawn tables (those that then start
# with | or +) are dropped.
#
# The byte model: each byte value is counted, one is added to every count so that no byte is
# impossible, and the counts are divided by their sum; the two languages weigh the same,
# p(x) = (p_en(x) + p_fr(x)) / 2. The table holds round(1024 log2 p(x)). A second table folds
# case: a letter's entry is that of the probability of the letter in either case, p(x) + p(X).
#
# The pair model: the bytes are folded first, A to Z read as a to z, which leaves 230 symbols;
# then each pair of a symbol and the one right after it is counted, and
# p(b | a) = (count of a then b + 1) / (count of a then any symbol + 230) in each language,
# p(b | a) = (p_en(b | a) + p_fr(b | a)) / 2 for both. Entry [x][y] of its table is
# round(1024 log2 p(fold y | fold x)): every byte has its row and column, those of a capital
# letter the same as those of its small letter. Both files come out the same byte for byte
# from the same corpus.
set -eu
export LC_ALL=C

out=${1:-study}
dir=${SPN_CORPUS_DIR:-/usr/share/debian-reference}
for lang in en fr; do
    if [ ! -r "$dir/debian-reference.$lang.txt.gz" ]; then
        echo "make-text-model.sh: $dir/debian-reference.$lang.txt.gz not found;" \
            "apt-get install debian-reference-en debian-reference-fr" >&2
        exit 1
    fi
done
if [ ! -d "$out" ]; then
    echo "make-text-model.sh: $out: not a directory" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/text-model.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The cleaned text of one edition.
clean() { # language
    gzip -dc "$dir/debian-reference.$1.txt.gz" | sed -e 's/^[[:blank:]]*//' -e '/^[|+]/d'
}

version() { # package
    dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "version unknown"
}

# Per language: the byte counts ("b count", 256 lines) and the folded pair counts
# ("a b count", only the pairs seen, sorted).
for lang in en fr; do
    clean "$lang" | od -An -v -tu1 >"$work/$lang.bytes"
    awk '{ for (i = 1; i <= NF; i++) c[$i]++ }
         END { for (b = 0; b < 256; b++) print b, c[b] + 0 }' "$work/$lang.bytes" >"$work/$lang"
    awk 'function fold(b) { return b >= 65 && b <= 90 ? b + 32 : b }
         { for (i = 1; i <= NF; i++) { b = fold($i); if (seen) n[prev, b]++; prev = b; seen = 1 } }
         END { for (k in n) { split(k, ab, SUBSEP); print ab[1], ab[2], n[k] } }' \
        "$work/$lang.bytes" | sort -n -k1,1 -k2,2 >"$work/$lang.pairs"
done

awk -v en_version="$(version debian-reference-en)" -v fr_version="$(version debian-reference-fr)" '
FNR == 1 { lang++ }
{ count[lang, $1] = $2; total[lang] += $2 }
END {
    print "// The byte-frequency model of English and French text. Written by"
    print "// scripts/make-text-model.sh, which says how; do not edit by hand."
    print "//"
    print "// Corpus: the Debian Reference in its plain-text editions, cleaned of indentation and"
    print "// tables, of Debian packages"
    printf "//   debian-reference-en %s: debian-reference.en.txt.gz, %d bytes once cleaned,\n", en_version, total[1]
    printf "//   debian-reference-fr %s: debian-reference.fr.txt.gz, %d bytes once cleaned.\n", fr_version, total[2]
    print "// Entry x is round(1024 log2 p(x)), p(x) = (p_en(x) + p_fr(x)) / 2, where p_en(x) is"
    print "// (count of x + 1) / (bytes + 256) in the English text, and p_fr(x) likewise. The"
    print "// folded table reads capitals as small letters: entry x is round(1024 log2 q(x)), with"
    print "// q(x) = p(x) + p(X) for a letter x and X the same letter in the other case, q(x) = p(x)"
    print "// for any other byte."
    print "#include \"study/text_model.hpp\""
    print ""
    print "namespace spn {"
    print ""
    print "// Eight entries a line, as written.\n// clang-format off"
    print "const std::int32_t text_model[256] = {"
    for (b = 0; b < 256; b += 8) {
        line = "   "
        for (i = b; i < b + 8; i++) {
            p = ((count[1, i] + 1) / (total[1] + 256) + (count[2, i] + 1) / (total[2] + 256)) / 2
            v = 1024 * log(p) / log(2)
            line = line sprintf(" %d,", v < 0 ? -int(-v + 0.5) : int(v + 0.5))
        }
        printf "%s // 0x%02X\n", line, b
    }
    print "};"
    print ""
    print "// Eight entries a line, as written."
    print "const std::int32_t folded_text_model[256] = {"
    for (b = 0; b < 256; b += 8) {
        line = "   "
        for (i = b; i < b + 8; i++) {
            a = i >= 97 && i <= 122 ? i - 32 : i >= 65 && i <= 90 ? i + 32 : -1
            p = ((count[1, i] + 1) / (total[1] + 256) + (count[2, i] + 1) / (total[2] + 256)) / 2
            if (a >= 0)
                p += ((count[1, a] + 1) / (total[1] + 256) + (count[2, a] + 1) / (total[2] + 256)) / 2
            v = 1024 * log(p) / log(2)
            line = line sprintf(" %d,", v < 0 ? -int(-v + 0.5) : int(v + 0.5))
        }
        printf "%s // 0x%02X\n", line, b
    }
    print "};"
    print "// clang-format on"
    print ""
    print "} // namespace spn"
}' "$work/en" "$work/fr" >"$work/text_model.cpp"

awk -v en_version="$(version debian-reference-en)" -v fr_version="$(version debian-reference-fr)" '
function fold(b) { return b >= 65 && b <= 90 ? b + 32 : b }
FNR == 1 { lang++ }
{ n[lang, $1, $2] = $3; row[lang, $1] += $3; total[lang] += $3 }
END {
    symbols = 230
    print "// The letter-pair model of English and French text. Written by"
    print "// scripts/make-text-model.sh, which says how; do not edit by hand."
    print "//"
    print "// Corpus: the Debian Reference in its plain-text editions, cleaned of indentation and"
    print "// tables, of Debian packages"
    printf "//   debian-reference-en %s: debian-reference.en.txt.gz, %d byte pairs once cleaned,\n", en_version, total[1]
    printf "//   debian-reference-fr %s: debian-reference.fr.txt.gz, %d byte pairs once cleaned.\n", fr_version, total[2]
    print "// Every byte is folded first, A to Z read as a to z (230 symbols are left). Entry [x][y]"
    print "// is round(1024 log2 p(b | a)), a = fold(x) and b = fold(y), p(b | a) = (p_en(b | a) +"
    print "// p_fr(b | a)) / 2, where p_en(b | a) is (count of a then b + 1) / (count of a then any"
    print "// symbol + 230) in the English text, and p_fr(b | a) likewise."
    print "#include \"study/text_model.hpp\""
    print ""
    print "namespace spn {"
    print ""
    print "// One row a byte x, sixteen entries y a line, as written.\n// clang-format off"
    print "const std::int32_t pair_model[256][256] = {"
    for (x = 0; x < 256; x++) {
        a = fold(x)
        printf "    { // 0x%02X\n", x
        for (y0 = 0; y0 < 256; y0 += 16) {
            line = "       "
            for (y = y0; y < y0 + 16; y++) {
                b = fold(y)
                p = ((n[1, a, b] + 1) / (row[1, a] + symbols) + (n[2, a, b] + 1) / (row[2, a] + symbols)) / 2
                v = 1024 * log(p) / log(2)
                line = line sprintf(" %d,", v < 0 ? -int(-v + 0.5) : int(v + 0.5))
            }
            print line
        }
        print "    },"
    }
    print "};"
    print "// clang-format on"
    print ""
    print "} // namespace spn"
}' "$work/en.pairs" "$work/fr.pairs" >"$work/pair_model.cpp"

mv "$work/text_model.cpp" "$out/text_model.cpp"
mv "$work/pair_model.cpp" "$out/pair_model.cpp"
