#!/bin/sh
# Installs the Debian packages that building and testing need, skipping those already
# installed. README's first command and .ci/run both use it.
#
# Usage: scripts/install-deps.sh [--all]
#
#   (default)  what the release build, its tests and spnlab need, the Python module spn and
#              its tests among them (python3-dev, python3-numpy, python3-pybind11,
#              python3-pytest: 10 packages, 31 MB installed)
#   --all      also clang with its sanitizer and fuzzer runtimes and valgrind, for the
#              sanitizer builds, the fuzz targets and the memcheck run of .ci/run,
#              clang-format-14 for its format check,
#              emscripten, chromium, nodejs and npm for the browser page and its tests,
#              g++-aarch64-linux-gnu and qemu-user for the 64-bit ARM cross build and its
#              tests (the aarch64 preset), and python3-matplotlib, jupyter-nbconvert and
#              python3-ipykernel for the lesson's notebooks (94 packages more, 364 MB
#              installed), which the release build's tests skip without them
#
# Runs apt-get as root, or through sudo for another user. .ci/run names the same packages in
# a comment: change both together.
set -eu

packages="cmake g++ ninja-build pkgconf libgtest-dev libbenchmark-dev libcli11-dev
nlohmann-json3-dev libcairo2-dev fonts-dejavu-core libsodium-dev libxml2-utils man-db
groff-base dpkg-dev file python3-dev python3-numpy python3-pybind11 python3-pytest"
case ${1:-} in
--all) packages="$packages clang libclang-rt-14-dev clang-format-14 valgrind emscripten chromium nodejs npm
g++-aarch64-linux-gnu qemu-user python3-matplotlib jupyter-nbconvert python3-ipykernel" ;;
"") ;;
*) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac

# A package counts as there when it is installed, or when an installed package provides it
# (a nodejs that brings its own npm provides npm, and conflicts with Debian's).
provided=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
    sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/(.*)//; s/:any//; s/ //g')
missing=
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' &&
        ! printf '%s\n' "$provided" | grep -qx "$p"; then
        missing="$missing $p"
    fi
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "install-deps.sh: run as root to install:$missing" >&2
    exit 1
fi
echo "installing:$missing"
$as_root apt-get update
# shellcheck disable=SC2086 # one word per package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
