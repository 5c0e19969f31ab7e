#!/bin/sh
# Writes spn/text_model.cpp on standard output: the byte-frequency model of English and
# French text that `spnlab attack` scores keys with.
#
# Usage: scripts/make-text-model.sh > spn/text_model.cpp
#
# The corpus is one book in both languages, the Debian Reference in its plain-text editions
# (Debian packages debian-reference-en and debian-reference-fr: apt-get install them first;
# SPN_CORPUS_DIR names another directory holding debian-reference.en.txt.gz and
# debian-reference.fr.txt.gz). Each edition is cleaned of its page layout: the blanks that
# indent each line are removed and the lines of its ASCII-drawn tables (those that then start
# with | or +) are dropped. Then each byte value is counted, one is added to every count so
# that no byte is impossible, and the counts are divided by their sum; the two languages weigh
# the same, p(x) = (p_en(x) + p_fr(x)) / 2. The table holds round(1024 log2 p(x)).
set -eu
export LC_ALL=C

dir=${SPN_CORPUS_DIR:-/usr/share/debian-reference}
for lang in en fr; do
    if [ ! -r "$dir/debian-reference.$lang.txt.gz" ]; then
        echo "make-text-model.sh: $dir/debian-reference.$lang.txt.gz not found;" \
            "apt-get install debian-reference-en debian-reference-fr" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/text-model.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The cleaned text of one edition.
clean() { # language
    gzip -dc "$dir/debian-reference.$1.txt.gz" | sed -e 's/^[[:blank:]]*//' -e '/^[|+]/d'
}

version() { # package
    dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "version unknown"
}

for lang in en fr; do
    clean "$lang" | od -An -v -tu1 |
        awk '{ for (i = 1; i <= NF; i++) c[$i]++ }
             END { for (b = 0; b < 256; b++) print b, c[b] + 0 }' >"$work/$lang"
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
    print "// (count of x + 1) / (bytes + 256) in the English text, and p_fr(x) likewise."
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
    print "// clang-format on"
    print ""
    print "} // namespace spn"
}' "$work/en" "$work/fr"
