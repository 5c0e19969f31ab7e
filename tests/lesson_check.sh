#!/bin/sh
# Runs the commands of a page of the documentation and checks that each prints what the page
# shows. In its ```sh blocks, a line "$ COMMAND" is run, and the lines after it, up to the next
# command or the end of the block, are what it must print (standard output and standard error
# together, as a terminal shows them). Blocks whose lines have no "$ " are not run. The commands
# run one after the other in one shell, in a new temporary directory, with the page's
# "b=/path/to/build/release" (or "b=build/release") standing for the build given here. A block
# right after the line "<!-- the default build settings -->" shows what sealdemo or fixedseal
# print when built with the sample configuration.
#
# Usage: lesson_check.sh PAGE BUILD_DIR [--examples] [--bound SECONDS] [--other-settings]
#                       [--no-pictures]
#   --examples        start the work directory with a copy of the sample files, as examples/,
#                     for a page whose commands run from the top of a checkout (README.md)
#   --bound SECONDS   the most the page's commands may take in all (60 s unless given): past
#                     it they are stopped, and the check fails naming the command that ran
#   --other-settings  the build's sealdemo or fixedseal holds another configuration: the blocks
#                     that show the default build settings are not run
#   --no-pictures     for a spnlab built without pictures: the commands with --picture, and
#                     picture-cipher, are not run, and the check says how many were left out
set -eu

page=$1
build=$(cd "$2" && pwd)
shift 2
with_examples=
other_settings=0
no_pictures=
bound=60
while [ $# -gt 0 ]; do
    case $1 in
    --examples) with_examples=--examples ;;
    --bound) bound=$2; shift ;;
    --other-settings) other_settings=1 ;;
    --no-pictures) no_pictures=$1 ;;
    *) echo "lesson_check.sh: $1: unknown option" >&2; exit 2 ;;
    esac
    shift
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/spn-lesson.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/commands" "$tmp/expected" "$tmp/got" "$tmp/work"

# One file per command and one per expected output, numbered in page order.
awk -v dir="$tmp" -v other="$other_settings" '
    $0 == "<!-- the default build settings -->" { marked = 1; next }
    /^```/ {
        if (in_block) { in_block = 0 }
        else if ($0 == "```sh") { in_block = 1; current = 0; skip = marked && other }
        marked = 0
        next
    }
    !in_block { if ($0 != "") { marked = 0 }; next }
    skip { if (/^\$ /) { ++left_out }; next }
    /^\$ / { current = ++n; printf "%s\n", substr($0, 3) > (dir "/commands/" n); printf "" > (dir "/expected/" n); next }
    current > 0 { print >> (dir "/expected/" current) }
    END { print n + 0 > (dir "/count"); print left_out + 0 > (dir "/left_out") }
' "$page"
count=$(cat "$tmp/count")
left_out=$(cat "$tmp/left_out")
[ "$count" -gt 0 ] || { echo "no commands in $page" >&2; exit 1; }

# The commands in one shell, so that cd and variables carry over; b is set to the real build.
# A command left out is taken to print what the page shows.
runner=$tmp/run.sh
pictures_left=0
{
    echo "cd '$tmp/work'"
    i=1
    while [ "$i" -le "$count" ]; do
        if [ -n "$no_pictures" ] && grep -q -e '--picture' -e 'picture-cipher' "$tmp/commands/$i"; then
            cp "$tmp/expected/$i" "$tmp/got/$i"
            pictures_left=$((pictures_left + 1))
        else
            command=$(sed -E "s|^b=(/path/to/)?build/release\$|b='$build'|" "$tmp/commands/$i")
            printf 'echo %s > %s\n' "$i" "'$tmp/running'"
            printf '%s\n' "{ $command
} > '$tmp/got/$i' 2>&1"
        fi
        i=$((i + 1))
    done
} > "$runner"
[ "$with_examples" != --examples ] || cp -r "$build/examples" "$tmp/work/examples"
# A command that never ends is stopped at the bound, and named: the check fails there, at
# once, rather than when the test's own timeout kills it.
status=0
(cd "$tmp/work" && timeout --kill-after=5 "$bound" bash "$runner") || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    running=$(cat "$tmp/running" 2>/dev/null || echo 1)
    echo "FAIL: the commands of $page ran past their bound of $bound s, taken for a loop that" \
        "never ends, at \$ $(cat "$tmp/commands/$running")" >&2
    exit 1
fi

failures=0
i=1
while [ "$i" -le "$count" ]; do
    if ! cmp -s "$tmp/expected/$i" "$tmp/got/$i"; then
        printf 'FAIL: $ %s\n' "$(cat "$tmp/commands/$i")"
        diff -u "$tmp/expected/$i" "$tmp/got/$i" | tail -n +3 || true
        failures=$((failures + 1))
    fi
    i=$((i + 1))
done
if [ "$failures" -ne 0 ]; then
    echo "$failures of $count commands of $page printed something else" >&2
    exit 1
fi
if [ "$left_out" -ne 0 ]; then
    echo "all $((count - pictures_left)) commands of $page that were run printed what it shows;" \
        "$left_out left out, which show the default build settings (this build has others)"
elif [ "$pictures_left" -ne 0 ]; then
    echo "all $((count - pictures_left)) commands of $page that were run printed what it shows"
else
    echo "all $count commands of $page printed what it shows"
fi
if [ "$pictures_left" -ne 0 ]; then
    echo "skipped: $pictures_left commands of $page that draw pictures, spnlab being built without them"
fi
