#!/usr/bin/env bash
# Runs the tests of pasting from other programs on a real X server: a private
# Xvfb with no window manager, where xclip plays the other program.
#
# Usage: bash paste-on-x.sh path/to/vcl_tests GTEST_FILTER   (exit 77: no Xvfb or xclip here)
set -uo pipefail
tests=${1:?usage: bash $0 path/to/vcl_tests GTEST_FILTER}
filter=${2:?usage: bash $0 path/to/vcl_tests GTEST_FILTER}
for tool in Xvfb xclip; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM HUP INT

# -noreset: the tests' xclip owners come and go, and the server must not reset between them.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "SKIP: Xvfb could not start"; exit 77; }
export DISPLAY=":$(head -n 1 "$work/display")"

mkdir -m 700 "$work/runtime"
HOME=$work XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
    "$tests" --gtest_filter="$filter" --gtest_brief=0
