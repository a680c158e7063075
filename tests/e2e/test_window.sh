#!/usr/bin/env bash
# The real program in a real X server: it opens its window at its layout place
# and outer size with its caption, takes typing in the editing area, closes from
# the window manager's Alt+F4 and ends with exit code 0. A screenshot of the
# window with typed text is left in the build folder as e2e-window.png.
#
# Usage: bash test_window.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail

program=${1:?usage: test_window.sh path/to/redaktor}
program=$(readlink -f "$program")
build_dir=$(dirname "$program")
shot="$build_dir/e2e-window.png"
caption='Текстовый редактор 1.0'

work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in Xvfb xdpyinfo xdotool xwininfo xprop import; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
        exit 77
    fi
done

# A display number that nobody uses.
display=
for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "SKIP: no free X display number"; exit 77; }

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if ! xdpyinfo >/dev/null 2>&1; then
    echo "SKIP: Xvfb could not start on $display:"
    cat "$work/xvfb.log"
    exit 77
fi

# A window manager frames the window, places it as the program asks and closes
# it on Alt+F4. Without one the test still runs, closing through File > Exit.
have_wm=no
if command -v openbox >/dev/null; then
    openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { have_wm=yes; break; }
        sleep 0.1
    done
fi
echo "window manager: $have_wm"

QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --name "^Текстовый редактор 1\.0\$" | head -n 1)
[ -n "$window" ] || { cat "$work/app.log"; fail "no window captioned \"$caption\""; }
[ "$(xdotool getwindowname "$window")" = "$caption" ] || fail "caption is \"$(xdotool getwindowname "$window")\""

# The outer rectangle of the window, frame included: the inside's place and
# size widened by the frame extents that the window manager announces.
outer_geometry() {
    local info x y w h left=0 right=0 top=0 bottom=0 extents
    # xwininfo's absolute place; xdotool's getwindowgeometry counts the frame twice.
    info=$(xwininfo -id "$window")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then
        IFS=, read -r left right top bottom <<<"$extents"
    fi
    echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

# Give the program the moment it needs to size itself to the frame it was given.
expected="212 117 694 549"
geometry=
for _ in $(seq 50); do
    geometry=$(outer_geometry)
    [ "$geometry" = "$expected" ] && break
    sleep 0.1
done
echo "outer geometry (left top width height): $geometry"
if [ "$have_wm" = yes ]; then
    [ "$geometry" = "$expected" ] || fail "the window is at $geometry, not at $expected"
else
    echo "NOTE: no window manager, so the place is the one X gives the window unframed"
fi

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.3
xdotool type --delay 20 --window "$window" 'Hello, world'
xdotool key --window "$window" Return
xdotool type --delay 20 --window "$window" 'second line'
sleep 0.5
import -window root "$shot" || fail "no screenshot"
echo "screenshot: $shot"

# The typed text is in the editing area: Ctrl+A is not bound, so select with the
# keyboard and copy to the clipboard through the program's own Ctrl+C.
if command -v xclip >/dev/null; then
    xdotool key --window "$window" ctrl+Home shift+ctrl+End ctrl+c
    sleep 0.3
    copied=$(timeout 5 xclip -selection clipboard -o 2>/dev/null | tr -d '\r')
    [ "$copied" = $'Hello, world\nsecond line' ] || fail "the editing area holds \"$copied\""
fi

kill -0 "$app_pid" 2>/dev/null || fail "the program ended before it was closed"
if [ "$have_wm" = yes ]; then
    xdotool key --window "$window" alt+F4 2>/dev/null
else
    # No frame to close from: File > Exit through the menu's access keys.
    xdotool key --window "$window" alt+f
    sleep 0.3
    xdotool key --window "$window" e 2>/dev/null
fi

status=
for _ in $(seq 100); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid"
        status=$?
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "the program is still running after its window was closed"
app_pid=
[ "$status" -eq 0 ] || { cat "$work/app.log"; fail "exit code $status"; }
echo "PASS: window opened, took typing, closed with exit code 0"
