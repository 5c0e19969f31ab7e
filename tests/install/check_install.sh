#!/bin/sh
# Installs a build of spn into a temporary prefix and checks it from outside, as a user of
# the installation would: the seven programs are in bin/, nothing of the tests is installed,
# a program builds and runs against the CMake package (and against spn-study.pc, when pkg-config
# is there), the Python module imports from its directory (when the build has one), and every
# manual page renders without a warning.
#
# Usage: check_install.sh BUILD_DIR CMAKE CONFIG [cache settings for the consumer build ...]
#
# SPN_TEST_EMULATOR, when set, is the command line that runs a program of a cross build (such
# as "qemu-aarch64 -L /usr/aarch64-linux-gnu"): the installed programs and the consumer run
# under it.
set -eu

build=$1
cmake=$2
config=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
programs="sealdemo textseal textunseal rawseal rawunseal fixedseal spnlab"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/spn-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM
prefix=$tmp/prefix
failures=0
# The emulator's words, or none, split where they are used.
emulator=${SPN_TEST_EMULATOR:-}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Runs a command with its output in a log, shown only when the command fails.
logged() {
    log=$tmp/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "FAIL: $*" >&2
        exit 1
    fi
}

unset DESTDIR
logged install "$cmake" --install "$build" --config "$config" --prefix "$prefix"

# Programs.
for p in $programs; do
    [ -x "$prefix/bin/$p" ] || fail "bin/$p is not installed"
done
last=$($emulator "$prefix/bin/sealdemo" | tail -n 1)
[ "$last" = "Texte déchiffré : 0x3C" ] || fail "installed sealdemo printed '$last' last"
examples=$(find "$prefix" -type d -path '*/doc/spn/examples')
traced=$($emulator "$prefix/bin/spnlab" trace -c "$examples" 0x3C) || fail "installed spnlab trace failed"
case $traced in
*"0xB2  1011 0010  what textseal writes"*) ;;
*) fail "installed spnlab traced the sample byte as: $traced" ;;
esac

# The browser page beside the examples, with its WebAssembly inside.
page=$(dirname "$examples")/spnlab.html
[ -f "$page" ] || fail "share/doc/spn/spnlab.html is not installed"
grep -q 'data:application/octet-stream;base64,' "$page" || fail "the installed page holds no WebAssembly"

# Nothing of the tests.
leaked=$(find "$prefix" -iname '*test*' -o -iname '*gtest*' -o -iname '*gmock*')
[ -z "$leaked" ] || fail "test files installed: $leaked"

# A program built against the CMake package, and through pkg-config when it is there.
pc=$(find "$prefix" -name spn.pc)
[ -n "$pc" ] || fail "spn.pc is not installed"
with_pc=OFF
if command -v pkg-config >/dev/null 2>&1; then
    with_pc=ON
    flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs spn-study)
    echo "pkg-config --cflags --libs spn-study: $flags"
    for flag in $flags; do
        case $flag in
        -I*) [ -f "${flag#-I}/spn/spn.hpp" ] && [ -f "${flag#-I}/study/trace.hpp" ] ||
            fail "pkg-config: no spn/spn.hpp or study/trace.hpp in ${flag#-I}" ;;
        -L*) for lib in libspn_core.a libspn.a libspn_study.a libspn_study_files.a; do
                [ -f "${flag#-L}/$lib" ] || fail "pkg-config: no $lib in ${flag#-L}"
            done ;;
        esac
    done
else
    echo "pkg-config not found: spn.pc is not checked"
fi
logged configure "$cmake" -S "$here/consumer" -B "$tmp/consumer" -DCMAKE_BUILD_TYPE="$config" \
    -DCMAKE_PREFIX_PATH="$prefix" -DSPN_CONSUMER_PKG_CONFIG=$with_pc "$@"
grep -qF "spn_DIR:PATH=$prefix/" "$tmp/consumer/CMakeCache.txt" ||
    fail "the consumer found spn outside $prefix: $(grep '^spn_DIR' "$tmp/consumer/CMakeCache.txt")"
logged build "$cmake" --build "$tmp/consumer" --config "$config"
consumers=consumer
[ $with_pc = OFF ] || consumers="consumer consumer_pc"
for c in $consumers; do
    exe=$tmp/consumer/$c
    [ -x "$exe" ] || exe=$tmp/consumer/$config/$c
    if out=$($emulator "$exe"); then
        echo "$c: $out"
    else
        fail "$c: $out"
    fi
done

# The Python module, when the build has it (SPN_TEST_PYTHON, the interpreter, and
# SPN_TEST_PYTHON_DIR, its package directory under the prefix): installed there, and imported
# from there it enciphers the lesson's block as spnlab does.
if [ -n "${SPN_TEST_PYTHON:-}" ]; then
    packages=$prefix/$SPN_TEST_PYTHON_DIR
    [ -n "$(find "$packages" -name 'spn.*.so' 2>/dev/null)" ] ||
        fail "the Python module is not installed in $SPN_TEST_PYTHON_DIR"
    cipher=$(cd "$tmp" && PYTHONPATH=$packages "$SPN_TEST_PYTHON" -c '
import spn
heys = spn.network("heys")
print(spn.encipher(heys, 0x0B00, keys=spn.draw_network_keys(heys, 2024)))') ||
        fail "the installed Python module cannot be imported"
    [ "$cipher" = 12989 ] || fail "the installed Python module enciphered 0x0B00 as $cipher"
fi

# Manual pages: one per program, silent under man and groff with every warning on, and the
# French texts rendered with their accented letters.
command -v man >/dev/null 2>&1 || fail "man not found (Debian package man-db)"
command -v groff >/dev/null 2>&1 || fail "groff not found (Debian package groff-base)"
man1=$prefix/share/man/man1
for p in $programs; do
    page=$man1/$p.1
    if [ ! -f "$page" ]; then
        fail "man1/$p.1 is not installed"
        continue
    fi
    for locale in C.UTF-8 C; do
        warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
            fail "man -l $p.1 failed"
        [ -z "$warnings" ] || fail "man --warnings -l $p.1 ($locale): $warnings"
    done
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff $p.1 failed"
    [ -z "$warnings" ] || fail "groff -ww $p.1: $warnings"
    groff -man -Tutf8 -P-cbou "$page" >"$tmp/$p.txt" 2>/dev/null || true
    grep -qE "^ *$p +- " "$tmp/$p.txt" || fail "$p.1 has no NAME line for $p"
done
check_text() {
    grep -qF "$2" "$tmp/$1.txt" || fail "$1.1 does not show '$2'"
}
check_text sealdemo "Texte déchiffré : 0x3C"
check_text textseal "Chiffrement terminé : plainfile → cipherfile"
check_text textseal "Erreur : fichier d'entrée et fichier de sortie identiques"
check_text textunseal "Déchiffrement terminé : cipherfile → plainfile"
check_text rawseal "unexpected end of subst file, exiting"
check_text fixedseal "Usage: fixedseal <plain text file> <cipher file>"
check_text spnlab "Chiffrement terminé : abba.txt → abba.sealed"
check_text spnlab "xor K0  0xBC  1011 1100  what textseal writes"
extra=$(find "$man1" -type f | grep -v -e '/sealdemo\.1$' -e '/textseal\.1$' -e '/textunseal\.1$' \
    -e '/rawseal\.1$' -e '/rawunseal\.1$' -e '/fixedseal\.1$' -e '/spnlab\.1$' || true)
[ -z "$extra" ] || fail "unexpected manual pages: $extra"

if [ $failures -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "install tree checked: $prefix (removed)"
