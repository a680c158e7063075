#!/usr/bin/env bash
# The editing area as a screen reader sees it over the real AT-SPI bus: a
# private session bus (dbus-run-session) with the accessibility bus started
# by at-spi-bus-launcher, the real program with Qt's bridge switched on, and
# atspi_reader.py, which finds the program on the bus as a reader does, types
# into it and checks what the text object answers and which events it sends
# (character offsets on a line with an emoji and Hebrew, whole lines and their
# attribute runs, the first word step, selection changes with the caret
# staying). test_orca.sh has Orca itself read the area.
#
# Usage: bash test_atspi.sh path/to/redaktor      (exit 77: cannot run here)
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/atspi_session.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
in_private_session "$@"

e2e_init "$@" xclip
export LC_ALL=C.UTF-8
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); import pyatspi' 2>/dev/null ||
    skip "/usr/bin/python3 has no pyatspi (scripts/install-deps installs python3-pyatspi)"
start_x
start_a11y_bus
start_accessible_app

echo "-- a screen reader's questions and the events it hears, through pyatspi"
E2E_PATIENCE=$patience timeout $((patience * 4)) /usr/bin/python3 "$here/atspi_reader.py"
status=$?
[ "$status" -eq 77 ] && skip "the AT-SPI reader could not run"
[ "$status" -eq 0 ] || fail "the AT-SPI reader found a fault (status $status)"

close_with_alt_f4
echo "PASS"
