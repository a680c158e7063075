#!/usr/bin/env bash
# The real program in a real X server: it opens its window at its layout place
# and outer size with its caption, takes typing in the editing area, closes from
# the window manager's Alt+F4 and ends with exit code 0. A screenshot of the
# window with typed text is left in the build folder as e2e-window.png.
#
# Usage: bash test_window.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@"
shot="$build_dir/e2e-window.png"
start_x
start_app

# The outer rectangle of the window, frame included: the inside's place and
# size widened by the frame extents that the window manager announces.
outer_geometry() {
    local info x y w h left=0 right=0 top=0 bottom=0 extents
    # xwininfo's absolute place; xdotool's getwindowgeometry counts the frame twice.
    info=$(xwininfo -id "$main_window")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    extents=$(xprop -id "$main_window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then
        IFS=, read -r left right top bottom <<<"$extents"
    fi
    echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

geometry_is() {
    geometry=$(outer_geometry)
    [ "$geometry" = "$1" ]
}

# Give the program the moment it needs to size itself to the frame it was given.
expected="212 117 694 549"
geometry=
wait_until "$patience" geometry_is "$expected"
echo "outer geometry (left top width height): $geometry"
if [ "$have_wm" = yes ]; then
    [ "$geometry" = "$expected" ] || fail "the window is at $geometry, not at $expected"
else
    echo "NOTE: no window manager, so the place is the one X gives the window unframed"
fi

type_text 'Hello, world'
keys Return
type_text 'second line'
responsive || fail "the program does not answer after typing"
import -window root "$shot" || fail "no screenshot"
echo "screenshot: $shot"

# The typed text is in the editing area: select it with the keyboard and copy
# it to the clipboard through the program's own Ctrl+C.
if command -v xclip >/dev/null; then
    keys ctrl+Home shift+ctrl+End ctrl+c
    copied=
    clipboard_is() {
        copied=$(timeout 10 xclip -selection clipboard -o 2>/dev/null | tr -d '\r')
        [ "$copied" = "$1" ]
    }
    wait_until "$patience" clipboard_is $'Hello, world\nsecond line' ||
        fail "the editing area holds \"$copied\""
fi

close_with_alt_f4

# A session that ends sends SIGTERM: the window closes as from its close box,
# without a question, and the program ends normally.
start_app
type_text 'unsaved'
kill -TERM "$app_pid"
wait_exit || fail "the program is still running after SIGTERM"
[ "$app_status" -eq 0 ] || fail "exit code $app_status after SIGTERM"

echo "PASS: window opened, took typing, closed with exit code 0, also on SIGTERM"
