#!/usr/bin/env bash
# Runs the real program as a native Wayland client: it must come up on Qt's
# Wayland platform, show its main window with the right title and application
# id, take typing, save what was typed, and end with exit code 0 from its own
# File > Exit.
#
# Usage: test_wayland.sh path/to/redaktor   (exit 77: skipped, Weston cannot start)
#
# Weston's headless backend would be enough to see the window appear, but it has
# no way to inject input, and the program can then only be ended by a signal,
# which is no normal end (it dies with 143 on SIGTERM, and with 1 when the
# compositor goes away). So Weston runs nested in Xvfb instead, on its X11
# backend with the software renderer: xdotool's key events reach Weston's X11
# window, and Weston hands them to the focused Wayland client as real Wayland
# keyboard input. The program itself never sees the X server.
set -Eeuo pipefail
# A command that fails outside a condition ends the test; say which one.
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND"' ERR

app=${1:?usage: test_wayland.sh path/to/redaktor}
app=$(realpath "$app")
here=$(cd "$(dirname "$0")" && pwd)
desktopEntry=$here/../../packaging/redaktor.desktop
title='Текстовый редактор 1.0'

skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
    echo "FAILED: $*"
    [ -n "${work:-}" ] && [ -f "$work/app.err" ] && dump
    exit 1
}
dump() {
    echo "--- program's stderr (without the protocol trace):"
    grep -avE '^\[ *[0-9]+\.[0-9]+\]' "$work/app.err" || true
    echo "--- weston log (last lines):"
    tail -n 20 "$work/weston.log" 2>/dev/null || true
}

command -v weston >/dev/null || skip "weston is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
command -v xdotool >/dev/null || skip "xdotool is not installed"
[ -x "$app" ] || fail "no executable at $app"

work=$(mktemp -d)
chmod 700 "$work"
xvfbPid= westonPid= appPid=
cleanup() {
    for pid in $appPid $westonPid $xvfbPid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# A test ended by a signal (ctest's timeout) still ends what it started: without
# these, bash would die of the signal without running the cleanup.
trap 'echo "FAILED: ended by SIGHUP"; exit 129' HUP
trap 'echo "FAILED: ended by SIGINT"; exit 130' INT
trap 'echo "FAILED: ended by SIGTERM"; exit 143' TERM

# Waits up to $1 tenths of a second for the command that follows to succeed.
# Every wait for something that must happen allows 30 seconds: a loaded machine
# may keep Xvfb, Weston or the program off the processor for seconds.
waitFor() {
    local tenths=$1; shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# True once the process has ended; a child that has ended but not yet been waited
# for still answers kill -0, so its state is read instead.
ended() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}

# An X server on a display number it picks itself, so parallel runs never collide.
# Its key auto-repeat is off (-r), as is Weston's for its clients below: a press
# and its release are two requests of xdotool, and a loaded machine may keep it
# off the processor in between for longer than a repeat delay, which would
# double a typed letter.
Xvfb -displayfd 3 -r -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfbPid=$!
waitFor 300 test -s "$work/display" || skip "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

# Weston's socket lives in a private runtime folder of mode 0700, as Wayland wants.
export XDG_RUNTIME_DIR=$work
socket=redaktor-test
printf '[keyboard]\nrepeat-rate=0\n' >"$work/weston.ini"
weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman --width=1000 --height=800 \
    --socket=$socket --idle-time=0 --log="$work/weston.log" >/dev/null 2>&1 &
westonPid=$!
waitFor 300 test -S "$work/$socket" || skip "weston cannot start here: $(tail -n 3 "$work/weston.log" 2>/dev/null)"
westonWindow=$(waitFor 300 xdotool search --class 'Weston Compositor' 2>/dev/null | head -n 1) || true
[ -n "$westonWindow" ] || skip "weston started but opened no window in Xvfb"

# The X11 focus goes to Weston's window now, before the program starts: the key
# events reach Weston only there, and every later change of that focus would make
# Weston take the keyboard away from its clients and give it back.
xdotool mousemove --sync 500 400 >/dev/null 2>&1 || true
timeout 5 xdotool windowfocus --sync "$westonWindow" 2>/dev/null || true

# The program gets no DISPLAY, so it cannot fall back to X11 unnoticed. The
# client-side protocol trace shows what the program told the compositor.
env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client \
    "$app" 2>"$work/app.err" &
appPid=$!

# The window is there once its toplevel is titled and a buffer has been attached
# to a surface after the compositor's first configure.
mapped() {
    grep -saqF "set_title(\"$title\")" "$work/app.err" &&
        grep -aqE 'wl_surface@[0-9]+\.attach\(wl_buffer@' "$work/app.err"
}
waitFor 300 mapped || { ended $appPid && fail "the program ended at start"; fail "the main window did not appear"; }
ended $appPid && fail "the program ended right after showing its window"

# The compositor matches the window to the desktop entry through the application id.
appId=$(grep -aoE 'set_app_id\("[^"]*"\)' "$work/app.err" | head -n 1 | sed -E 's/.*\("(.*)"\)/\1/')
[ "$appId" = "$(basename "$desktopEntry" .desktop)" ] ||
    fail "application id is '$appId', the desktop entry is $(basename "$desktopEntry")"

# Keys are only sent once the protocol trace shows where the keyboard is: the
# compositor moves keyboard focus asynchronously (back to the main window almost a
# second after a dialog closes), and a key sent before that is lost.
lines() { wc -l <"$work/app.err"; }

# The main window's surface: the one whose toplevel got the main window's title
# in the protocol trace.
titledSurface() {
    awk -v title="set_title(\"$title\")" '
    /get_xdg_surface\(new id xdg_surface@/ {
        match($0, /xdg_surface@[0-9]+/); xs = substr($0, RSTART, RLENGTH)
        match($0, /wl_surface@[0-9]+\)/); surfaceOf[xs] = substr($0, RSTART, RLENGTH - 1) }
    /get_toplevel\(new id xdg_toplevel@/ {
        match($0, /xdg_surface@[0-9]+/); xs = substr($0, RSTART, RLENGTH)
        match($0, /xdg_toplevel@[0-9]+\)/); surfaceOfTop[substr($0, RSTART, RLENGTH - 1)] = surfaceOf[xs] }
    index($0, title) {
        match($0, /xdg_toplevel@[0-9]+/); print surfaceOfTop[substr($0, RSTART, RLENGTH)]; exit }
' "$work/app.err"
}
mainSurface=$(titledSurface)
[ -n "$mainSurface" ] || fail "cannot tell the main window's surface from the protocol trace"

# The surface that has held the keyboard since the last keyboard event after line $1
# ("nil" or nothing when no window has it).
keyboardSurface() {
    awk -v from="$1" 'NR > from && /wl_keyboard@[0-9]+\.(enter|leave)\(/ { last = $0 }
        END { if (last ~ /\.enter\(/ && match(last, /wl_surface@[0-9]+/)) print substr(last, RSTART, RLENGTH) }' \
        "$work/app.err"
}
keyboardOnMain() { [ "$(keyboardSurface "$1")" = "$mainSurface" ]; }
keyboardOnOther() { local s; s=$(keyboardSurface "$1"); [ -n "$s" ] && [ "$s" != "$mainSurface" ]; }
# A popup (the menu) or a toplevel (the dialog) created after line $2.
createdSince() { tail -n +"$(($2 + 1))" "$work/app.err" | grep -aqE "\.get_$1\(new id"; }

# Opens the File menu and chooses the item with access key $1. Now and then Weston
# dismisses the menu at once (popup_done as Alt is released); Qt's menu bar then
# waits for a letter of its own, so Escape leaves that state and Alt+F is pressed
# again.
popupShownSince() { tail -n +"$(($1 + 1))" "$work/app.err" | grep -aqE '^\[[^]]*\] xdg_popup@[0-9]+\.configure\('; }
popupDismissedSince() { tail -n +"$(($1 + 1))" "$work/app.err" | grep -aqE 'xdg_popup@[0-9]+\.popup_done\('; }
chooseFromFileMenu() {
    local mark attempt
    for attempt in 1 2 3; do
        mark=$(lines)
        xdotool key alt+f
        if waitFor 300 popupShownSince "$mark"; then
            sleep 0.2
            if ! popupDismissedSince "$mark"; then
                xdotool key "$1"
                return 0
            fi
        fi
        xdotool key Escape
        sleep 0.3
    done
    fail "Alt+F opened no File menu that stayed open"
}

waitFor 300 keyboardOnMain 0 || fail "the main window never got the keyboard"
xdotool type --delay 40 'hello wayland'
xdotool key Return
xdotool type --delay 40 'line two'

# File > Save As... writes the text where the dialog is told to.
saved=$work/typed.txt
mark=$(lines)
chooseFromFileMenu a
waitFor 300 createdSince toplevel "$mark" || fail "File > Save As opened no dialog"
waitFor 300 keyboardOnOther "$mark" || fail "the Save As dialog never got the keyboard"
xdotool type --delay 20 "$saved"
mark=$(lines)
xdotool key Return
waitFor 300 test -s "$saved" || fail "Save As wrote no file (typing or the dialog did not reach the program)"
waitFor 300 keyboardOnMain "$mark" || fail "the keyboard did not come back to the main window"
expected=$(printf 'hello wayland\r\nline two' | od -An -tx1)
actual=$(od -An -tx1 "$saved")
[ "$actual" = "$expected" ] || fail "saved bytes differ: expected$expected, got$actual"

# File > Exit: the normal end, exit code 0.
chooseFromFileMenu e
waitFor 300 ended $appPid || fail "the program did not end after File > Exit"
rc=0
wait $appPid || rc=$?
appPid=
[ $rc -eq 0 ] || fail "the program ended with exit code $rc"

# Anything Qt's platform layer complained about means the program does not run cleanly here.
if grep -avE '^\[ *[0-9]+\.[0-9]+\]' "$work/app.err" | grep -aiE 'qt\.qpa|platform plugin|wayland'; then
    fail "the platform layer reported problems"
fi

# A copy named ".hidden" has an empty application title, and its error box must
# have an empty title on Wayland too: Qt sends the application's name for an
# empty title, and the program sends the empty one after it.
mv "$work/app.err" "$work/first.err"
cp "$app" "$work/.hidden"
env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client \
    "$work/.hidden" 2>"$work/app.err" &
appPid=$!
waitFor 300 mapped || { ended $appPid && fail "the copy named .hidden ended at start"; fail "its main window did not appear"; }
mainSurface=$(titledSurface)
waitFor 300 keyboardOnMain 0 || fail "the copy's main window never got the keyboard"
mark=$(lines)
chooseFromFileMenu o
waitFor 300 createdSince toplevel "$mark" || fail "File > Open opened no dialog"
waitFor 300 keyboardOnOther "$mark" || fail "the Open dialog never got the keyboard"
xdotool type --delay 20 "$work/no such file.txt"
mark=$(lines)
xdotool key Return
waitFor 300 createdSince toplevel "$mark" || fail "opening a missing file showed no error box"
# The error box's toplevel: the last one made; its last title must be empty.
boxTitle() {
    local box
    box=$(tail -n +"$((mark + 1))" "$work/app.err" | grep -aoE 'get_toplevel\(new id xdg_toplevel@[0-9]+' |
        tail -n 1 | grep -aoE 'xdg_toplevel@[0-9]+')
    [ -n "$box" ] || return 1
    grep -aoE "$box\\.set_title\\(\"[^\"]*\"\\)" "$work/app.err" | tail -n 1
}
emptyBoxTitle() { [[ $(boxTitle) == *'.set_title("")' ]]; }
waitFor 300 emptyBoxTitle || fail "the error box's last title is not empty: $(boxTitle)"
echo "error box of the copy named .hidden: $(boxTitle)"
waitFor 300 keyboardOnOther "$mark" || fail "the error box never got the keyboard"
mark=$(lines)
xdotool key Return
waitFor 300 keyboardOnMain "$mark" || fail "the keyboard did not come back to the copy's main window"
chooseFromFileMenu e
waitFor 300 ended $appPid || fail "the copy did not end after File > Exit"
rc=0
wait $appPid || rc=$?
appPid=
[ $rc -eq 0 ] || fail "the copy ended with exit code $rc"
echo "PASSED: window '$title' (app id $appId) on Wayland took typing, saved it and ended with 0"
