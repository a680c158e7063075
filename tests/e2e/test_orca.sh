#!/usr/bin/env bash
# What Orca, a real screen reader, says in the editing area: Orca runs on a
# private accessibility bus with its speech on, as a user has it, but with no
# speech server to send it to, and what it says is read from its debug log,
# where it writes every utterance. (With speech off in its settings Orca drops
# its messages, "selected", "blank" and the like, before they reach the log.)
# Ctrl+Home on a line must say the whole line, its last letter included; Down
# onto a line with an emoji says that line whole, Down onto an empty line
# "blank"; the first Ctrl+Right of a line says the word it stepped over, and
# each one after it the next word, through a line break either way; and a
# selection that grows, shrinks, takes the whole text or goes is told as
# such, also when the caret stays where it was.
#
# Usage: bash test_orca.sh path/to/redaktor      (exit 77: cannot run here)
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/atspi_session.sh"
in_private_session "$@"

e2e_init "$@" orca xclip
export LC_ALL=C.UTF-8
start_x
start_a11y_bus
start_accessible_app

line1='The quick brown fox'
line2=$'Smile \U0001F600 now'
# The line with the emoji is pasted: xdotool types a character beyond the
# keyboard by remapping a key for a moment, which a loaded machine can race.
type_text "$line1"
keys Return
set_clipboard "$line2"
keys ctrl+v
responsive || fail "the program does not answer after the typing"

# Orca with a home and settings of its own. Speech is on in its settings, so
# that everything a user hears is spoken, messages included; the name of its
# speech server's module is empty, so that it starts none (no speech-dispatcher
# is spawned, nothing is played) and only logs what it says. Its echo of the
# keys pressed is off: the names of the test's keys are not the area's to say.
# Orca writes its log in blocks; the customizations it loads from its settings
# folder make it write line by line, so that the log can be read as it goes.
orca_log=$work/orca.log
mkdir -p "$work/orca-prefs"
cat >"$work/orca-prefs/orca-customizations.py" <<'EOF_PY'
from orca import debug
if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
EOF_PY
cat >"$work/orca-prefs/user-settings.conf" <<'EOF_JSON'
{
    "general": {"enableSpeech": true, "speechServerFactory": "", "enableKeyEcho": false,
                "enableBraille": false},
    "profiles": {"default": {"profile": ["Default", "default"], "pronunciations": {}, "keybindings": {}}},
    "pronunciations": {},
    "keybindings": {}
}
EOF_JSON
# On a failure Orca's log is kept beside the program, as the screenshot is.
on_fail() {
    if [ -s "$orca_log" ]; then
        cp "$orca_log" "$build_dir/e2e-orca-debug.log" && echo "Orca's log: $build_dir/e2e-orca-debug.log"
    fi
}

orca_log_has() {
    [ -f "$orca_log" ] && [[ $(cat "$orca_log") == *"$1"* ]]
}
# Orca is ready once it has started and taken the editing area as its focus.
orca_ready() {
    orca_log_has 'Startup complete' && orca_log_has 'locusOfFocus from [frame | '"$caption"'] to [text | Text editor]'
}
orca_ready_or_ended() {
    orca_ready || ! kill -0 "$orca_pid" 2>/dev/null
}
# Orca refuses to start while another Orca of the same user runs anywhere on
# the machine, whatever its session: another test run of this one, on a shared
# machine. That one ends within a minute; this run waits for it rather than
# skip, and never replaces it.
other_orca() {
    [ -n "$(pgrep -u "$(id -u)" -x orca)" ]
}
no_other_orca() {
    ! other_orca
}
start_orca() {
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
        orca --user-prefs="$work/orca-prefs" --disable=braille --debug-file="$orca_log" \
        >"$work/orca.out" 2>&1 &
    orca_pid=$!
    background_pids+=($orca_pid)
}
orca_deadline=$((SECONDS + 4 * patience))
while :; do
    wait_until "$((orca_deadline - SECONDS))" no_other_orca ||
        skip "another Orca of this user has been running on this machine for $((4 * patience)) s"
    start_orca
    wait_until "$patience" orca_ready_or_ended || {
        tail -n 20 "$work/orca.out" >&2
        fail "Orca never took the editing area as its focus"
    }
    orca_ready && break
    wait "$orca_pid"
    # Another Orca that started at the same moment is waited for again (two
    # may refuse each other: each tries again after a pause of its own).
    if { other_orca || [[ $(cat "$work/orca.out") == *'Another screen reader process is already running'* ]]; } &&
        [ "$SECONDS" -lt "$orca_deadline" ]; then
        echo "another Orca started at the same time; waiting for it to end"
        sleep "$((RANDOM % 30 / 10)).$((RANDOM % 10))"
        continue
    fi
    tail -n 20 "$work/orca.out"
    skip "Orca ended before it was ready (it cannot run here)"
done
# Speech is on: Orca greets the user with a message, which it drops when
# speech is off, and it found no speech server to start.
orca_log_has "SPEECH OUTPUT: 'Screen reader on.'" || fail "Orca did not speak its greeting: its speech is off"
orca_log_has 'SPEECH: Not available' || fail "Orca started a speech server"

# The utterances in the log from line $1 on, one a line.
spoken_since() {
    tail -n +"$1" "$orca_log" | sed -n "s/^.* - SPEECH OUTPUT: '\(.*\)' *{.*$/\1/p"
}
spoken_is() {
    local said
    while IFS= read -r said; do
        [ "$said" = "$2" ] && return 0
    done < <(spoken_since "$1")
    return 1
}
log_lines() {
    wc -l <"$orca_log"
}

# press_held KEY: presses a key, its modifiers (ctrl+Right: ctrl) held down
# until release_held. Orca takes the modifiers of a key from the last key event
# it has seen when it handles the program's answer; on a loaded machine that
# answer came after xdotool had let go of Ctrl, and Orca took Ctrl+Right for
# Right. A user holds Ctrl that long.
held=()
press_held() {
    local key=$1
    held=()
    while [[ $key == *+* ]]; do
        held+=("${key%%+*}")
        key=${key#*+}
    done
    [ ${#held[@]} -eq 0 ] || xdotool keydown --delay 30 "${held[@]}"
    keys "$key"
}
release_held() {
    [ ${#held[@]} -eq 0 ] || xdotool keyup --delay 30 "${held[@]}"
    held=()
}

# say KEY TEXT WHAT: after the key, Orca says exactly TEXT.
say() {
    local mark
    mark=$(($(log_lines) + 1))
    press_held "$1"
    wait_until "$patience" spoken_is "$mark" "$2" && { release_held; echo "ok: $3: \"$2\""; return 0; }
    release_held
    echo "Orca said instead:" >&2
    spoken_since "$mark" | sed 's/^/  /' >&2
    fail "$3: Orca did not say \"$2\""
}

# wordless KEY WHAT: after the key, which moves the caret, Orca has handled the
# caret's move and said no word (nothing with a letter or a digit).
wordless() {
    local mark said
    mark=$(($(log_lines) + 1))
    press_held "$1"
    wait_until "$patience" caret_event_handled_since "$mark" || fail "$2: Orca did not handle the caret's move"
    release_held
    said=$(spoken_since "$mark")
    if [[ $said == *[[:alnum:]]* ]]; then
        echo "Orca said:" >&2
        sed 's/^/  /' <<<"$said" >&2
        fail "$2: Orca said a word"
    fi
    # What it said is shown all the same: over a line break Orca speaks the CR
    # of the CR LF it passed, an utterance with nothing to hear.
    echo "ok: $2: no word (said: $(printf '%q ' "$said"))"
}
# (The whole handling of a caret event from line $1 on: the end of the one
# before may be written after the mark.)
caret_event_handled_since() {
    [[ $(tail -n +"$1" "$orca_log") == *'vvvvv PROCESS OBJECT EVENT object:text-caret-moved vvvvv'*'^^^^^ PROCESS OBJECT EVENT object:text-caret-moved ^^^^^'* ]]
}

# said_on_selection KEY TEXT WHAT: after the key, which changes the selection
# but leaves the caret where it was, Orca handles a selection event and says
# exactly TEXT.
said_on_selection() {
    local mark
    mark=$(($(log_lines) + 1))
    press_held "$1"
    wait_until "$patience" selection_event_since "$mark" || fail "$3: no text-selection-changed event reached Orca"
    wait_until "$patience" spoken_is "$mark" "$2" && { release_held; echo "ok: $3: \"$2\""; return 0; }
    release_held
    echo "Orca said instead:" >&2
    spoken_since "$mark" | sed 's/^/  /' >&2
    fail "$3: Orca did not say \"$2\""
}
selection_event_since() {
    [[ $(tail -n +"$1" "$orca_log") == *'PROCESS OBJECT EVENT object:text-selection-changed'* ]]
}

say ctrl+Home "$line1" "Ctrl+Home on the first line"
say ctrl+Right "The" "the first Ctrl+Right of the line"
say ctrl+Right "quick" "the next Ctrl+Right says the next word"
say ctrl+Right "brown" "and the next"
say ctrl+Right "fox" "Ctrl+Right to the end of the line says its last word"
# The caret stops at the end of the line and at the start of the next, and
# Orca says what the caret passed over: on the step over the line break no
# word of either line, on the one after it the next line's first word. In a
# series of word steps Orca reads the text between the offset the caret left
# and the one it reached, with a line feed at either end left out, whatever
# the word pieces around it are; so it hears a word on the step over the break
# only where the caret passes over one with the break, as in a GTK text view,
# whose Ctrl+Right stops at the ends of words ("\nSmile" is read "Smile") and
# Ctrl+Left at their starts ("fox\n" is read "fox").
wordless ctrl+Right "Ctrl+Right over the line break"
say ctrl+Right "Smile" "Ctrl+Right after the line break says the next line's first word"
say ctrl+Left "Smile" "Ctrl+Left back to the start of the line"
wordless ctrl+Left "Ctrl+Left over the line break"
say ctrl+Left "fox" "Ctrl+Left from the end of the line before says its last word"
say Down "$line2" "Down onto the line with the emoji"
keys End Home
say shift+End "selected" "Shift+End selects the line"
said_on_selection Right "Text unselected." "Right at the end of the text ends the selection, the caret staying"
say shift+Left "selected" "Shift+Left selects the last letter"
say shift+Right "unselected" "Shift+Right gives the letter back"
keys Right
said_on_selection ctrl+a "entire document selected" "Ctrl+A with the caret at the end"
keys Right Return
say Up "$line2" "Up from a new empty line"
say Down "blank" "Down onto the empty line"

close_with_alt_f4
echo "PASS"
