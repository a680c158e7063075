#!/usr/bin/env bash
# Runs some of the widget tests under a locale that the machine need not have
# installed: the locale is compiled from glibc's sources with localedef into a
# scratch folder and found there through LOCPATH, so no root is needed.
#
# Usage: bash in-locale.sh LOCALE CHARMAP path/to/vcl_tests GTEST_FILTER
#        (exit 77: localedef or the locale's sources are missing)
set -uo pipefail
locale=${1:?usage: bash $0 LOCALE CHARMAP path/to/vcl_tests GTEST_FILTER}
charmap=${2:?}
tests=${3:?}
filter=${4:?}
command -v localedef >/dev/null || { echo "SKIP: localedef is not installed"; exit 77; }
[ -e "/usr/share/i18n/locales/$locale" ] ||
    { echo "SKIP: no sources of the locale $locale (the locales package has them)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$locale.$charmap
# localedef warns (and exits with 1) about characters that the character map
# lacks; what counts is whether the locale was written.
localedef -i "$locale" -f "$charmap" "$work/$name" >"$work/localedef.log" 2>&1
[ -e "$work/$name/LC_CTYPE" ] || { cat "$work/localedef.log"; echo "FAIL: localedef made no $name"; exit 1; }
[ "$(LOCPATH=$work LC_ALL=$name locale charmap 2>/dev/null)" = "$charmap" ] ||
    { echo "FAIL: the locale $name does not take effect"; exit 1; }

mkdir -m 700 "$work/runtime"
LOCPATH=$work LC_ALL=$name REDAKTOR_EXPECT_CODE_PAGE=$charmap XDG_RUNTIME_DIR=$work/runtime \
    QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter="$filter"
