#!/usr/bin/env bash
# Runs the dialog-placement tests on a real X server whose work area is smaller
# than its screen, as desktop panels make it: a private Xvfb at 1024 x 768 with
# no window manager, and _NET_WORKAREA set on its root window by hand. Qt reads
# the work area as the screens' available geometry, which dialogs must ignore.
#
# Usage: bash place-on-x.sh path/to/vcl_tests GTEST_FILTER   (exit 77: no Xvfb here)
set -uo pipefail
tests=${1:?usage: bash $0 path/to/vcl_tests GTEST_FILTER}
filter=${2:?usage: bash $0 path/to/vcl_tests GTEST_FILTER}
for tool in Xvfb xprop; do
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

# -noreset: without a client of its own the server would reset, and forget the
# work area, between xprop and the tests.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "SKIP: Xvfb could not start"; exit 77; }
export DISPLAY=":$(head -n 1 "$work/display")"

xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,100,1024,568 ||
    { echo "FAIL: could not set the work area"; exit 1; }
[[ $(xprop -root _NET_WORKAREA) == *'= 0, 100, 1024, 568'* ]] ||
    { echo "FAIL: the work area did not stay set: $(xprop -root _NET_WORKAREA)"; exit 1; }

mkdir -m 700 "$work/runtime"
HOME=$work XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
    "$tests" --gtest_filter="$filter" --gtest_brief=0
