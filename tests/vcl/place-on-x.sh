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
tools=(xprop)
# shellcheck source=private-x.sh
source "$(dirname "$0")/private-x.sh"

xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,100,1024,568 ||
    { echo "FAIL: could not set the work area"; exit 1; }
[[ $(xprop -root _NET_WORKAREA) == *'= 0, 100, 1024, 568'* ]] ||
    { echo "FAIL: the work area did not stay set: $(xprop -root _NET_WORKAREA)"; exit 1; }

mkdir -m 700 "$work/runtime"
HOME=$work XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
    "$tests" --gtest_filter="$filter" --gtest_brief=0
