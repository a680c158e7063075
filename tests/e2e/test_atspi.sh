#!/usr/bin/env bash
# The editing area as a screen reader sees it over the real AT-SPI bus: a
# private session bus (dbus-run-session) with the accessibility bus started
# by at-spi-bus-launcher, the real program with Qt's bridge switched on, and
# atspi_reader.py, which finds the program on the bus as a reader does, types
# into it and checks what the text object answers and which events it sends
# (character offsets on a line with an emoji and Hebrew, whole lines and their
# attribute runs, the first word step, selection changes with the caret
# staying). Then, where Orca can run, Orca itself reads a line on Ctrl+Home,
# and its debug log must hold the whole line.
#
# Usage: bash test_atspi.sh path/to/redaktor      (exit 77: cannot run here)
set -uo pipefail

# A session bus of our own, so that neither the user's screen reader nor any
# other program on the machine hears the keys or answers for the registry.
if [ -z "${E2E_ATSPI_SESSION:-}" ]; then
    if ! command -v dbus-run-session >/dev/null; then
        echo "SKIP: dbus-run-session is not installed (scripts/install-deps installs dbus)"
        exit 77
    fi
    exec env E2E_ATSPI_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

e2e_init "$@" dbus-send
export LC_ALL=C.UTF-8
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || skip "at-spi-bus-launcher is not installed (scripts/install-deps installs at-spi2-core)"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); import pyatspi' 2>/dev/null ||
    skip "/usr/bin/python3 has no pyatspi (scripts/install-deps installs python3-pyatspi)"

start_x

# The accessibility bus, and the registry on it, started at once rather than
# on the first request.
"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
background_pids+=($!)
a11y_bus_up() {
    [[ $(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null) == *unix:* ]]
}
wait_until "$patience" a11y_bus_up || { cat "$work/atspi.log"; skip "the accessibility bus did not start"; }

# Qt's bridge starts when the bus says accessibility is on, or always with this.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_app

echo "-- a screen reader's questions and the events it hears, through pyatspi"
E2E_PATIENCE=$patience timeout $((patience * 4)) /usr/bin/python3 "$here/atspi_reader.py"
status=$?
[ "$status" -eq 77 ] && skip "the AT-SPI reader could not run"
[ "$status" -eq 0 ] || fail "the AT-SPI reader found a fault (status $status)"

close_with_alt_f4
echo "PASS"
