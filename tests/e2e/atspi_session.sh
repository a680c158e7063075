# What the accessibility tests share: a private session bus, so that neither
# the user's screen reader nor any other program on the machine hears the
# test's keys or answers for the registry, the accessibility bus on it, and
# the program started with Qt's AT-SPI bridge on. Sourced after lib.sh.

# shellcheck shell=bash

# in_private_session "$@": runs the calling script again inside a session bus
# of its own, unless it already runs in one.
in_private_session() {
    [ -n "${E2E_ATSPI_SESSION:-}" ] && return 0
    command -v dbus-run-session >/dev/null ||
        skip "dbus-run-session is not installed (scripts/install-deps installs dbus)"
    exec env E2E_ATSPI_SESSION=1 dbus-run-session -- bash "$0" "$@"
}

# Checks what the tests need besides the X tools, starts the accessibility bus
# (with its registry at once, not on the first request) and waits until the
# session bus hands out its address. Call after start_x.
start_a11y_bus() {
    local launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || skip "at-spi-bus-launcher is not installed (scripts/install-deps installs at-spi2-core)"
    command -v dbus-send >/dev/null || skip "dbus-send is not installed (scripts/install-deps installs dbus)"
    "$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
    background_pids+=($!)
    wait_until "$patience" a11y_bus_up || {
        cat "$work/atspi.log"
        skip "the accessibility bus did not start"
    }
}

a11y_bus_up() {
    [[ $(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null) == *unix:* ]]
}

# start_accessible_app: the program as start_app starts it, with Qt's bridge
# on whatever the desktop's setting says (no desktop here to say it).
start_accessible_app() {
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_app
}
