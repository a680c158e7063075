#!/usr/bin/env bash
# A monkey test of the real program: a seeded random stream of editing keys,
# mouse clicks and drags in the editing area, clipboard commands by shortcut
# and by menu, text pasted from another program, and the Find and Font dialogs
# opened and closed, for a bounded time. Every few actions the program must be
# alive and answer its event loop (within the helpers' patience, so that a
# hang fails the test and a loaded machine does not). At the end the text is
# saved, and the saved bytes must hold only CR LF line breaks, no zero byte, no
# tab (Tab is never inserted) and valid UTF-8; loading that file and saving it
# again must give the same bytes; Alt+F4 must end the program with exit code 0.
#
# The seed is printed first; MONKEY_SEED=that bash test_monkey.sh ... replays
# the same stream of actions. MONKEY_SECONDS sets the time (default 60).
#
# Usage: bash test_monkey.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

seed=${MONKEY_SEED:-$(date +%s)}
seconds=${MONKEY_SECONDS:-60}
echo "monkey seed: $seed (replay: MONKEY_SEED=$seed), $seconds seconds"
RANDOM=$seed

e2e_init "$@" xclip perl iconv
# The text is UTF-8 whatever the caller's locale, so that the saved bytes can
# be checked as UTF-8.
export LC_ALL=C.UTF-8
start_x
start_app
locate_client_area
out=$work/out
mkdir -p "$out"

actions=0
font_button_clicks=0
unexpected=()
: >"$work/actions.log"

on_fail() {
    echo "monkey seed: $seed; the last actions of $actions:"
    tail -n 25 "$work/actions.log"
}

note() {
    echo "$actions: $*" >>"$work/actions.log"
}

# The random helpers set a variable rather than print: bash reseeds RANDOM in
# every subshell, so $(...) would break the replay of a seed.

# pick WORD...: sets picked to one of the words, at random.
pick() {
    local words=("$@")
    picked=${words[RANDOM % ${#words[@]}]}
}

# Sets text to a few random letters, digits and spaces.
random_text() {
    local letters='abcdefghijklmnopqrstuvwxyzABC0123456789 ' i
    text=
    for ((i = RANDOM % 6 + 1; i > 0; i--)); do
        text+=${letters:RANDOM % ${#letters}:1}
    done
}

# Sets text to a run of up to a hundred and twenty random short words.
random_words() {
    local words=(the editor wraps long lines at the right edge and scrolls to follow caret) i
    text=
    for ((i = RANDOM % 20 + 5; i > 0; i--)); do
        text+="${words[RANDOM % ${#words[@]}]} "
    done
}

# Sets point to a random place inside the editing area, clear of its border.
random_point() {
    point="$((memo_x + 4 + RANDOM % (memo_width - 8))) $((memo_y + 4 + RANDOM % (memo_height - 8)))"
}

# Sets key to a navigation key with a random modifier: none, Shift, Ctrl or both.
navigation_key() {
    pick '' '' 'shift+' 'ctrl+' 'shift+ctrl+'
    local modifier=$picked
    pick "$@"
    key=$modifier$picked
}

# open_dialog TITLE: waits for a dialog that the last action opens.
open_dialog() {
    dialog=$(wait_window "^$1\$") || fail "no \"$1\" dialog opened"
    wait_active "$1"
}

# close_dialog KEY: closes the open dialog with KEY (Escape as a fallback) and
# gives the keyboard back to the main window.
close_dialog() {
    keys "$1"
    if ! wait_gone "$dialog" 10; then
        note "the dialog stayed open after $1; Escape"
        keys Escape
        wait_gone "$dialog" || fail "the dialog $(xdotool getwindowname "$dialog") does not close"
    fi
    activate "$main_window"
}

# Clipboard texts from another program: every kind of line break, characters
# of more than one byte, an empty line.
outside_texts=(
    $'one\ntwo'
    $'cr\rlf\ncrlf\r\nend'
    'жёлтый €uro'
    $'\n\n'
    $'tail\r'
)

act() {
    local kind=$((RANDOM % 100)) key text point from
    if ((kind < 22)); then
        random_text
        note "type \"$text\""
        type_text "$text"
    elif ((kind < 24)); then
        # A long run of words, so that lines wrap and the text scrolls.
        random_words
        note "type \"$text\""
        type_text "$text"
    elif ((kind < 30)); then
        pick Return BackSpace BackSpace Delete Delete
        note "$picked"
        keys "$picked"
    elif ((kind < 44)); then
        navigation_key Left Right Up Down
        note "$key"
        keys "$key"
    elif ((kind < 50)); then
        navigation_key Home End Prior Next
        note "$key"
        keys "$key"
    elif ((kind < 52)); then
        pick ctrl+a Tab
        note "$picked"
        keys "$picked"
    elif ((kind < 62)); then
        pick ctrl+z ctrl+x ctrl+c ctrl+v
        note "$picked"
        keys "$picked"
    elif ((kind < 68)); then
        # Edit > Undo, Cut, Copy or Paste by the menu's access keys.
        pick u t c p
        note "Edit menu, $picked"
        menu e "$picked"
    elif ((kind < 76)); then
        random_point
        note "click at $point"
        # shellcheck disable=SC2086
        xdotool mousemove $point click 1
    elif ((kind < 79)); then
        random_point
        note "double click at $point"
        # shellcheck disable=SC2086
        xdotool mousemove $point click --repeat 2 --delay 40 1
    elif ((kind < 86)); then
        random_point
        from=$point
        random_point
        note "drag from $from to $point"
        # shellcheck disable=SC2086
        xdotool mousemove $from mousedown 1 mousemove $point mouseup 1
    elif ((kind < 88)); then
        random_point
        note "middle click at $point"
        # shellcheck disable=SC2086
        xdotool mousemove $point click 2
    elif ((kind < 89)); then
        random_point
        note "right click at $point, then Escape"
        # shellcheck disable=SC2086
        xdotool mousemove $point click 3
        wait_until "$patience" popup_shown || note "no context menu appeared"
        keys Escape
        wait_until "$patience" no_popup || fail "the context menu does not close on Escape"
    elif ((kind < 93)); then
        text=${outside_texts[RANDOM % ${#outside_texts[@]}]}
        note "another program copies $(printf %q "$text")"
        set_clipboard "$text"
    elif ((kind < 96)); then
        random_text
        pick Escape Escape Return
        note "Edit > Find..., type \"$text\", $picked"
        menu e f
        open_dialog Find
        keys ctrl+a
        type_text "$text"
        [ "$picked" = Return ] && find_next
        close_dialog Escape
    else
        pick Escape Escape Return
        key=$picked
        if ((RANDOM % 2)); then
            note "Edit > Fonts, $key"
            menu e o
        else
            note "font picture button, $key"
            # Two clicks in a row at one place would make a double click, whose
            # second press rightly counts as no click: alternate between two
            # places on the button, further apart than a double click allows.
            if ((font_button_clicks++ % 2)); then
                click 78 14
            else
                click 90 26
            fi
        fi
        open_dialog Font
        close_dialog "$key"
    fi
}

no_popup() {
    ! popup_shown
}

# Find Next (Enter in the Find dialog) searches the editing area; when the text
# is not there, the program says so in a message box, which Enter dismisses.
# Either the dialog answers a probe afterwards, or the box is on its way: a
# probe pressed while the box has the keyboard goes to the box, and the box's
# window exists before the probe is handled.
find_next() {
    local before box
    before=$(xprop -id "$dialog" _NET_WM_USER_TIME 2>/dev/null)
    keys Return
    probe_until find_answered "$before" || fail "the Find dialog does not answer after Find Next"
    box=$(message_boxes | head -n 1)
    [ -n "$box" ] || return 0
    wait_until "$patience" window_shown "$box" || fail "the message box after Find Next is never shown"
    note "a box \"$app_title\" says the text is not found; Enter"
    wait_active "$app_title"
    keys Return
    wait_gone "$box" || fail "Enter does not close the message box after Find Next"
    activate "$dialog"
}

find_answered() {
    [ "$(xprop -id "$dialog" _NET_WM_USER_TIME 2>/dev/null)" != "$1" ] || [ -n "$(message_boxes)" ]
}

window_shown() {
    ! window_hidden "$1"
}

# Alive and answering; any window left over is named and closed. The first
# probe goes to whichever window has the keyboard: it is answered either by
# the main window or by the appearance of another window of the program (a
# message box takes the keyboard, and exists before the probe is handled).
check() {
    local window name before
    kill -0 "$app_pid" 2>/dev/null || fail "the program has ended (action $actions)"
    before=$(user_time)
    probe_until main_or_other_answered "$before" ||
        fail "the program does not answer (action $actions)"
    for window in $(message_boxes); do
        wait_until "$patience" window_shown "$window" || fail "a message box is never shown (action $actions)"
    done
    while read -r window name; do
        [ -z "$window" ] || [ "$window" = "$main_window" ] && continue
        if [ "$name" = popup ]; then
            note "a popup was left open; Escape"
            activate "$main_window"
            keys Escape
            continue
        fi
        echo "unexpected window after action $actions: $name"
        unexpected+=("$name after action $actions")
        xdotool windowactivate "$window" 2>/dev/null
        keys Escape
        wait_gone "$window" || fail "the unexpected window $name does not close on Escape"
    done < <(list_windows)
    activate "$main_window"
    responsive || fail "the program does not answer (action $actions)"
}

# probe_until CONDITION ARG: presses a lone Shift, the probe, every second until
# the condition holds, for the helpers' patience (a press sent while the
# keyboard is between two windows reaches none of them).
probe_until() {
    local deadline=$((SECONDS + patience))
    while [ "$SECONDS" -lt "$deadline" ]; do
        keys shift
        wait_until 1 "$@" && return 0
    done
    return 1
}

main_or_other_answered() {
    [ "$(user_time)" != "$1" ] || [ -n "$(message_boxes)" ] || [ "$(list_windows | wc -l)" -gt 1 ]
}

deadline=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$deadline" ]; do
    actions=$((actions + 1))
    act
    ((actions % 5 == 0)) && check
done
check
echo "$actions actions done"
import -window root "$build_dir/e2e-monkey.png" && echo "screenshot: $build_dir/e2e-monkey.png"

save_as "$out/monkey.txt"
size=$(wc -c <"$out/monkey.txt")
echo "saved text: $size bytes"
perl -0777 -ne '
    exit 2 if /\0/;
    exit 3 if /\r(?!\n)/;
    exit 4 if /(?<!\r)\n/;
    exit 5 if /\t/;' "$out/monkey.txt"
case $? in
    0) ;;
    2) fail "the saved text holds a zero byte" ;;
    3) fail "the saved text holds a CR without LF" ;;
    4) fail "the saved text holds an LF without CR" ;;
    5) fail "the saved text holds a tab, which Tab must never insert" ;;
    *) fail "the saved text could not be checked" ;;
esac
iconv -f UTF-8 -t UTF-8 "$out/monkey.txt" >/dev/null 2>&1 ||
    fail "the saved text is not valid UTF-8: a character was split"

# What was saved loads and saves back unchanged.
open_file "$out/monkey.txt"
save_as "$out/monkey-again.txt"
expect_bytes "$out/monkey-again.txt" "$out/monkey.txt" "the monkey's text loaded and saved again"

((${#unexpected[@]} == 0)) || fail "unexpected windows appeared: ${unexpected[*]}"
close_with_alt_f4
if [ -s "$work/app.log" ]; then
    echo "NOTE: the program wrote this on its output:"
    head -n 20 "$work/app.log"
fi
echo "PASS: $actions random actions, the program answered throughout, the text kept its invariants"
