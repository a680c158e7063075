#!/usr/bin/env bash
# Runs the tests of pasting from other programs on a real X server: a private
# Xvfb with no window manager, where xclip and the fake owner of tests/tools
# (built with vcl_tests) play the other program.
#
# Usage: bash paste-on-x.sh path/to/vcl_tests GTEST_FILTER   (exit 77: no Xvfb or xclip here)
set -uo pipefail
tests=${1:?usage: bash $0 path/to/vcl_tests GTEST_FILTER}
filter=${2:?usage: bash $0 path/to/vcl_tests GTEST_FILTER}
tools=(xclip)
# shellcheck source=private-x.sh
source "$(dirname "$0")/private-x.sh"

mkdir -m 700 "$work/runtime"
HOME=$work XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
    "$tests" --gtest_filter="$filter" --gtest_brief=0
