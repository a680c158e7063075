# Shared helpers of the end-to-end tests: a private X server with a window
# manager, the real program started in a fresh home, waits for its windows,
# keyboard and mouse input through xdotool, and a cleanup that ends every
# process a test started. A test sources this file, calls e2e_init with the
# program's path, then start_x and start_app.
#
# Every wait is a polling loop on something the X server can tell (a window
# that appears, a window that becomes active, a property that changes), so no
# test depends on how fast this machine happens to be. A wait for something
# that must happen allows $patience seconds: on a loaded, shared machine the
# program and the X server may each be kept off the processor for seconds, and
# a fault that these waits catch (a hang, a window that never comes) lasts for
# good, so a long limit costs nothing when all is well and loses no fault.

# shellcheck shell=bash

caption='Текстовый редактор 1.0'
caption_pattern='^Текстовый редактор 1\.0$'
# The error box carries the application title: the executable's own name.
app_title=redaktor
# The instance part of the windows' class, the name the program was started by,
# as a regular expression.
app_instance=redaktor

work=
program=
build_dir=
test_name=
xvfb_pid=
wm_pid=
app_pid=
app_status=
main_window=
have_wm=no
background_pids=()
# Arguments that start_app passes to the program (none unless a test sets them).
app_args=()
# Seconds allowed for anything that must happen; E2E_PATIENCE overrides it.
patience=${E2E_PATIENCE:-30}

# Places of the form's client area and of the editing area on the screen,
# filled by locate_client_area.
client_x=
client_y=
memo_x=
memo_y=
memo_width=657
memo_height=417

cleanup() {
    local pid
    for pid in "${background_pids[@]}" $app_pid $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${background_pids[@]}" $app_pid $wm_pid $xvfb_pid; do
        wait "$pid" 2>/dev/null
    done
    [ -n "$work" ] && rm -rf "$work"
}

skip() {
    echo "SKIP: $*"
    exit 77
}

# Says what went wrong, shows which windows were on the screen, keeps a
# screenshot beside the program and the program's own output, and ends the test.
fail() {
    echo "FAIL: $*" >&2
    # A test may keep more to show (the monkey its last actions).
    declare -F on_fail >/dev/null && on_fail >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "$xvfb_pid" ]; then
        echo "windows on the screen:" >&2
        list_windows >&2
        local shot="$build_dir/e2e-$test_name-failure.png"
        import -window root "$shot" 2>/dev/null && echo "screenshot: $shot" >&2
    fi
    if [ -n "$work" ] && [ -s "$work/app.log" ]; then
        echo "--- program output:" >&2
        tail -n 30 "$work/app.log" >&2
    fi
    exit 1
}

# e2e_init path/to/redaktor: checks the tools, makes the scratch folder and
# arranges the cleanup.
e2e_init() {
    program=${1:?usage: bash $0 path/to/redaktor}
    program=$(readlink -f "$program")
    build_dir=$(dirname "$program")
    test_name=$(basename "$0" .sh)
    test_name=${test_name#test_}
    [ -x "$program" ] || fail "no executable at $program"
    local tool
    for tool in Xvfb xdpyinfo xdotool xwininfo xprop import convert "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
    done
    work=$(mktemp -d)
    trap cleanup EXIT
    # A test ended by a signal (ctest's timeout, or someone else's kill) still
    # ends what it started, and says why it ended.
    trap 'echo "FAIL: the test was ended by SIGHUP" >&2; exit 129' HUP
    trap 'echo "FAIL: the test was ended by SIGINT" >&2; exit 130' INT
    trap 'echo "FAIL: the test was ended by SIGTERM" >&2; exit 143' TERM
}

# Waits up to $1 seconds (counted in tries of a twentieth, each at least that
# long) for the command that follows to succeed.
wait_until() {
    local tries=$(($1 * 20))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -le 0 ] && return 1
        sleep 0.05
    done
    return 0
}

# Starts Xvfb on a display that it picks itself (so that tests run side by side
# never race for a number) and openbox as the window manager.
#
# The server's key auto-repeat is off (-r): xdotool presses and releases each
# key as two requests, and when a loaded machine keeps it off the processor in
# between for longer than the repeat delay, the server would repeat the key,
# and a path typed into a file dialog would get a doubled letter.
start_x() {
    Xvfb -displayfd 5 -r -screen 0 1280x1024x24 -nolisten tcp \
        5>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if ! wait_until "$patience" test -s "$work/display"; then
        cat "$work/xvfb.log"
        skip "Xvfb could not start"
    fi
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    if ! wait_until "$patience" xdpyinfo >/dev/null 2>&1; then
        cat "$work/xvfb.log"
        skip "Xvfb could not start on $DISPLAY"
    fi
    # The server is new: a window manager already there would mean that the
    # display is another server's, and this test's keys would go to its windows.
    wm_running && fail "the X server on $DISPLAY already has a window manager: it is not the one this test started"
    # A window manager frames the windows, places them as the program asks,
    # activates dialogs and closes windows on Alt+F4. The tests check more
    # with one, so one that ends before it is ready is started again.
    if command -v openbox >/dev/null; then
        local attempt
        for attempt in 1 2 3; do
            rm -f "$work/wm-started"
            openbox --sm-disable --startup "touch $work/wm-started" >"$work/wm.log" 2>&1 &
            wm_pid=$!
            if wm_ready; then
                have_wm=yes
                break
            fi
            echo "openbox did not start (attempt $attempt):" >&2
            cat "$work/wm.log" >&2
            kill "$wm_pid" 2>/dev/null
            wait "$wm_pid" 2>/dev/null
            wm_pid=
        done
    fi
    echo "X server $DISPLAY, window manager: $have_wm"
}

# Waits for the window manager to be up; false at once when it has ended, so
# that it can be started again without waiting out the whole time. openbox
# announces itself on the root window early in its start, before it handles
# the requests of other programs to show their windows; a window shown in
# between was seen to stay unmapped for good on a loaded machine. What it runs
# with --startup runs once it is fully started.
wm_ready() {
    local deadline=$((SECONDS + patience))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ -e "$work/wm-started" ] && wm_running && return 0
        kill -0 "$wm_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -e "$work/wm-started" ] && wm_running
}

wm_running() {
    [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *'window id'* ]]
}

# Starts the program with a home, runtime and configuration folder of its own,
# so that nothing Qt remembers (the file dialog's history) touches the user's,
# and waits for its main window. Sets app_pid and main_window.
start_app() {
    mkdir -p "$work/home" "$work/config" "$work/cache" "$work/data"
    mkdir -m 700 -p "$work/runtime"
    (
        cd "$work" || exit 1
        exec env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
            XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
            XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
            "$program" "${app_args[@]}" >"$work/app.log" 2>&1
    ) &
    app_pid=$!
    app_status=
    main_window=$(wait_window "$caption_pattern") || {
        program_ended && fail "the program ended before it showed a window captioned \"$caption\""
        fail "no window captioned \"$caption\""
    }
    [ "$(xdotool getwindowname "$main_window")" = "$caption" ] ||
        fail "the caption is \"$(xdotool getwindowname "$main_window")\""
    activate "$main_window"
}

# wait_window REGEX [SECONDS]: prints the id of a shown window whose whole
# name matches REGEX, waiting for it to appear.
wait_window() {
    local pattern=$1 seconds=${2:-$patience} window
    local tries=$((seconds * 20))
    while [ "$tries" -gt 0 ]; do
        # No window of a program that has ended will come.
        [ -n "$app_pid" ] && program_ended && return 1
        window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        if [ -n "$window" ]; then
            echo "$window"
            return 0
        fi
        tries=$((tries - 1))
        sleep 0.05
    done
    return 1
}

# wait_gone WINDOW [SECONDS]: waits until the window is no longer shown.
wait_gone() {
    wait_until "${2:-$patience}" window_hidden "$1"
}

window_hidden() {
    [[ $(xwininfo -id "$1" 2>/dev/null) != *'Map State: IsViewable'* ]]
}

# The name of the window that has the keyboard: the active one when a window
# manager keeps track, else the X input focus.
active_name() {
    local window
    if [ "$have_wm" = yes ]; then
        window=$(xdotool getactivewindow 2>/dev/null)
    else
        window=$(xdotool getwindowfocus 2>/dev/null)
    fi
    [ -n "$window" ] && xdotool getwindowname "$window" 2>/dev/null
}

# True when the window named $1 has the keyboard. With a window manager both
# must hold: it calls the window active, and the X server's input focus is on
# that very window. The manager may announce the active window a moment
# before (or after) the focus moves, and a key sent in between would go to the
# window before, which a modal dialog blocks, so the key would be lost.
active_is() {
    local window
    if [ "$have_wm" = yes ]; then
        window=$(xdotool getactivewindow 2>/dev/null) || return 1
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || return 1
        [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ]
    else
        [ "$(active_name)" = "$1" ]
    fi
}

# wait_active NAME [SECONDS]: waits until the window named NAME has the keyboard.
wait_active() {
    wait_until "${2:-$patience}" active_is "$1" ||
        fail "the window \"$1\" never became active (active: \"$(active_name)\")"
}

# activate WINDOW: gives the window the keyboard and waits until it has it.
activate() {
    local name
    name=$(xdotool getwindowname "$1")
    if [ "$have_wm" = yes ]; then
        xdotool windowactivate "$1" 2>/dev/null
    else
        xdotool windowfocus "$1" 2>/dev/null
    fi
    wait_active "$name"
}

# Prints the ids of the program's message boxes: dialog windows captioned with
# the application title, shown or still on their way to the screen. (The
# program's hidden group leader window has that name too, but no window type.)
message_boxes() {
    local window
    for window in $(xdotool search --name "^$app_title\$" 2>/dev/null); do
        if [[ $(xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null) == *_NET_WM_WINDOW_TYPE_DIALOG* ]]; then
            echo "$window"
        fi
    done
}

# (Output is matched in the shell, never piped into grep -q: under pipefail the
# writer's broken pipe would turn a match into a failure.)

# Keys and text go to whichever window has the keyboard, through the X test
# extension, exactly as if typed.
keys() {
    xdotool key --delay 30 "$@"
}

type_text() {
    xdotool type --delay 15 -- "$1"
}

# Lists the program's shown windows (id and name) on standard output, menus
# and other popups (the windows that the window manager does not frame)
# marked as such.
list_windows() {
    local window
    for window in $(xdotool search --onlyvisible --classname "^$app_instance\$" 2>/dev/null); do
        if is_popup "$window"; then
            echo "$window popup"
        else
            echo "$window \"$(xdotool getwindowname "$window" 2>/dev/null)\""
        fi
    done
}

is_popup() {
    [[ $(xwininfo -id "$1" 2>/dev/null) == *'Override Redirect State: yes'* ]]
}

# True while one of the program's menus (or another popup) is on the screen.
popup_shown() {
    local window
    for window in $(xdotool search --onlyvisible --classname "^$app_instance\$" 2>/dev/null); do
        is_popup "$window" && return 0
    done
    return 1
}

# menu LETTER ITEM: opens a menu of the menu bar with Alt and its access key,
# waits for it to drop down and chooses the item by its access key.
menu() {
    keys "alt+$1"
    wait_until "$patience" popup_shown || fail "the menu Alt+$1 did not open"
    keys "$2"
}

# A probe that only the program itself can answer: a lone Shift press is
# handled by its event loop, which records the time of the last input on its
# window (_NET_WM_USER_TIME). The X server alone never changes that property,
# so a hung program fails the probe. The main window must be active.
#
# The program may be busy for a while (a file being written on a loaded
# machine), and the window manager reports a window active a moment before
# the X server gives it the input focus, so a press can reach no window of the
# program at all: the press is repeated every second until one is answered,
# for $patience seconds. A lone Shift does nothing in the editor, so the
# repeats change nothing that a test checks.
user_time() {
    xprop -id "$main_window" _NET_WM_USER_TIME 2>/dev/null | sed -n 's/.*= *//p'
}

responsive() {
    local before deadline=$((SECONDS + patience))
    kill -0 "$app_pid" 2>/dev/null || return 1
    before=$(user_time)
    while [ "$SECONDS" -lt "$deadline" ]; do
        keys shift
        wait_until 1 user_time_changed "$before" && return 0
        kill -0 "$app_pid" 2>/dev/null || return 1
    done
    return 1
}

user_time_changed() {
    [ "$(user_time)" != "$1" ]
}

# Finds the form's client area and the editing area on the screen. The menu
# bar is drawn inside the window by Qt, so its height cannot be asked of the
# X server: the editing area is found in a picture of the window instead, as
# the first run of its white inside in a column through it, below its
# two-pixel border.
locate_client_area() {
    local info wx wy column row inner_y inner_x
    info=$(xwininfo -id "$main_window")
    wx=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    wy=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    import -window "$main_window" "$work/window.png" || fail "no picture of the main window"
    column=300
    inner_y=$(convert "$work/window.png" -crop "1x200+$column+0" +repage txt:- |
        awk -F'[,: ]+' '/^[0-9]/ { white = ($0 ~ /#FFFFFF/); if (white) { run++; if (run == 6) { print $2 - 5; exit } } else run = 0 }')
    [ -n "$inner_y" ] || fail "the editing area is not in the picture of the window"
    row=$((inner_y + 20))
    inner_x=$(convert "$work/window.png" -crop "200x1+0+$row" +repage txt:- |
        awk -F'[,: ]+' '/^[0-9]/ { white = ($0 ~ /#FFFFFF/); if (white) { run++; if (run == 6) { print $1 - 5; exit } } else run = 0 }')
    [ -n "$inner_x" ] || fail "the left edge of the editing area is not in the picture of the window"
    client_x=$((wx + inner_x - 2 - 24))
    client_y=$((wy + inner_y - 2 - 48))
    memo_x=$((client_x + 24))
    memo_y=$((client_y + 48))
}

# click X Y: a left click at a place given relative to the form's client area.
click() {
    xdotool mousemove "$((client_x + $1))" "$((client_y + $2))" click 1
}

# file_dialog TITLE PATH: waits for the file dialog, types the full path into
# its name field (replacing what the dialog offers), presses Enter and waits
# for the dialog to close.
file_dialog() {
    local title=$1 path=$2 dialog
    dialog=$(wait_window "^$title\$") || fail "no \"$title\" dialog"
    wait_active "$title"
    keys ctrl+a
    type_text "$path"
    keys Return
    wait_gone "$dialog" || fail "the \"$title\" dialog stayed open after Enter on $path"
    activate "$main_window"
    # The dialog is gone before the command behind it has loaded or saved the
    # file; the probe is answered only once that command has returned.
    responsive || fail "the program does not answer after the \"$title\" dialog"
}

# save_as PATH: File > Save As by the menu's access keys, into PATH.
save_as() {
    menu f a
    file_dialog 'Save As' "$1"
}

# open_file PATH: File > Open by the menu's access keys, from PATH.
open_file() {
    menu f o
    file_dialog 'Open' "$1"
}

# expect_bytes FILE EXPECTED_FILE WHAT: the saved file holds exactly the
# expected bytes; on a difference both are shown as characters.
expect_bytes() {
    [ -f "$1" ] || fail "$3: no file $1 was written"
    if ! cmp -s "$1" "$2"; then
        echo "expected:" >&2
        od -c "$2" | head -n 20 >&2
        echo "written:" >&2
        od -c "$1" | head -n 20 >&2
        fail "$3: $1 does not hold the expected bytes"
    fi
}

# The CLIPBOARD selection's text as the X server hands it over, byte for byte.
# (Each read is bounded on its own: an owner that never answers would
# otherwise hold xclip for good.)
clipboard_text() {
    timeout 10 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null
}

clipboard_is() {
    [ "$(clipboard_text; echo .)" = "$1." ]
}

# wait_clipboard TEXT WHAT: waits for the clipboard to hold exactly TEXT.
wait_clipboard() {
    wait_until "$patience" clipboard_is "$1" && return 0
    echo "expected on the clipboard:" >&2
    printf %s "$1" | od -c | head -n 10 >&2
    echo "found:" >&2
    clipboard_text | od -c | head -n 10 >&2
    fail "$2: the clipboard does not hold the expected text"
}

# set_clipboard TEXT: another program (xclip, staying in the foreground to
# serve it until someone else takes the clipboard) offers TEXT on the clipboard.
set_clipboard() {
    printf %s "$1" | xclip -quiet -i -selection clipboard >/dev/null 2>&1 &
    background_pids+=($!)
    wait_until "$patience" clipboard_is "$1" || fail "xclip did not take the clipboard"
}

# wait_exit [SECONDS]: waits for the program to end and sets app_status.
wait_exit() {
    wait_until "${1:-$patience}" program_ended || return 1
    wait "$app_pid"
    app_status=$?
    app_pid=
    return 0
}

program_ended() {
    ! kill -0 "$app_pid" 2>/dev/null
}

# close_with_alt_f4: closes the main window from the window manager and
# checks that the program ends with exit code 0.
close_with_alt_f4() {
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before it was closed"
    activate "$main_window"
    if [ "$have_wm" = yes ]; then
        keys alt+F4
    else
        # No frame to close from: File > Exit through the menu's access keys.
        menu f e
    fi
    wait_exit || fail "the program is still running after its window was closed"
    [ "$app_status" -eq 0 ] || fail "exit code $app_status"
}
