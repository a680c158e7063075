#!/usr/bin/env bash
# The real program pasting from other programs that answer badly or hugely: a
# clipboard owner that is stopped, one that is killed while the program waits
# for it, one that hands over several megabytes (in INCR chunks), and hostile
# ones (the fake owner built beside the program): an INCR transfer that never
# ends, and answers that are no text. A paste never freezes the window: keys,
# clicks, double clicks and menu commands given while it waits act after it,
# in order, and the text is otherwise unchanged. The middle click still pastes
# PRIMARY at the pointer, and the window closes cleanly while a paste waits.
# The editing area is read back through the bytes that Save As writes; how
# long each wait took is printed, for the eye, and not judged.
#
# Usage: bash test_paste_owner.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@" xclip
fake=$build_dir/tests/x11-fake-owner
[ -x "$fake" ] || fail "no fake clipboard owner at $fake (it is built with the tests)"
start_x
start_app
out=$work/out
mkdir -p "$out"
saves=0
owner_pid=

# An owner that is stopped ignores SIGTERM until it goes on: the cleanup's
# kill would leave it, and its wait would never end.
end_owner() {
    if [ -n "$owner_pid" ]; then
        kill -KILL "$owner_pid" 2>/dev/null
        wait "$owner_pid" 2>/dev/null
        owner_pid=
    fi
}
on_fail() { end_owner; }
trap 'end_owner; cleanup' EXIT

# expect_file FILE WHAT: the editing area holds exactly the bytes of FILE.
expect_file() {
    saves=$((saves + 1))
    local saved="$out/save-$saves.txt"
    save_as "$saved"
    expect_bytes "$saved" "$1" "$2"
}

# expect_text BYTES WHAT: the same for BYTES given as a printf format.
expect_text() {
    printf "$1" >"$work/expected-$((saves + 1))"
    expect_file "$work/expected-$((saves + 1))" "$2"
}

# expect_text_soon BYTES WHAT: the editing area comes to hold BYTES, looked at
# through one Save As after another: a paste that waits for its owner holds
# the keys typed after it back until it lands or gives up, and a Save As in
# between sees the text without them.
expect_text_soon() {
    local expected="$work/expected-soon-$((saves + 1))" deadline=$((SECONDS + patience)) saved
    printf "$1" >"$expected"
    while :; do
        saves=$((saves + 1))
        saved="$out/save-$saves.txt"
        save_as "$saved"
        cmp -s "$saved" "$expected" && return 0
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.5
    done
    expect_bytes "$saved" "$expected" "$2"
}

# own_selection SELECTION FILE: xclip offers FILE's bytes on SELECTION and
# stays to serve them; sets owner_pid once the X server names an owner.
own_selection() {
    end_owner
    xclip -quiet -i -selection "$1" "$2" >/dev/null 2>&1 &
    owner_pid=$!
    wait_until "$patience" selection_served "$1" || fail "xclip did not take the $1 selection"
}

# fake_owner ARGS...: the fake owner holds the clipboard, answering as ARGS
# say (see tests/tools/X11FakeOwner.cpp); sets owner_pid once it serves.
fake_owner() {
    end_owner
    "$fake" "$@" >/dev/null 2>>"$work/fake-owner.log" &
    owner_pid=$!
    wait_until "$patience" selection_served clipboard || fail "the fake owner did not take the clipboard"
}

# hex BYTES: the bytes of a printf format as the fake owner takes them.
hex() { printf "$1" | od -An -v -tx1 | tr -d ' \n'; }

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }

selection_served() {
    timeout 10 xclip -o -selection "$1" -t TARGETS >/dev/null 2>&1
}

now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

type_text 'start'
expect_text 'start' "the typed word"

echo "-- Ctrl+V from a stopped owner: the window answers meanwhile, the typed keys follow the empty paste"
printf 'never pasted' >"$work/hung.txt"
own_selection clipboard "$work/hung.txt"
kill -STOP "$owner_pid"
started=$(now)
keys ctrl+v
type_text 'abc'
# The probe is answered by the program's event loop, while the owner is still stopped.
responsive || fail "the program does not answer while the stopped owner is asked for the clipboard"
echo "   the program answered $(took "$started") after Ctrl+V"
expect_text_soon 'startabc' "keys typed while the stopped owner was asked"
echo "   the text was read back $(took "$started") after Ctrl+V"

echo "-- Two Ctrl+V from a stopped owner, keys between and after: one wait each, nothing pasted, keys in order"
keys ctrl+v
type_text 'd'
keys ctrl+v
type_text 'e'
keys BackSpace
type_text 'f'
expect_text_soon 'startabcdf' "keys around two pastes from the stopped owner"
end_owner

echo "-- An owner killed while the program waits for it: the text stays as it was"
own_selection clipboard "$work/hung.txt"
kill -STOP "$owner_pid"
started=$(now)
keys ctrl+v
type_text 'g'
kill -KILL "$owner_pid"
wait "$owner_pid" 2>/dev/null
owner_pid=
responsive || fail "the program does not answer after the clipboard's owner was killed"
echo "   the program answered $(took "$started") after Ctrl+V"
expect_text_soon 'startabcdfg' "keys typed while the owner was killed"

echo "-- Several megabytes (INCR chunks) paste whole, line breaks as CR LF"
# Cyrillic letters make every chunk boundary likely to split a character.
/usr/bin/python3 - "$work/big.txt" "$work/big-expected.txt" <<'EOF'
import sys
lines = [f"строка {i:06d} " + "ж" * 20 + " abcdefghij" * 3 for i in range(60000)]
with open(sys.argv[1], "wb") as f:
    f.write("\n".join(lines).encode())
with open(sys.argv[2], "wb") as f:
    f.write("\r\n".join(lines).encode())
EOF
echo "   $(stat -c %s "$work/big.txt") bytes on the clipboard"
own_selection clipboard "$work/big.txt"
started=$(now)
keys ctrl+a ctrl+v
responsive || fail "the program does not answer after pasting a large text"
echo "   the program answered $(took "$started") after Ctrl+V"
expect_file "$work/big-expected.txt" "a large pasted text"
end_owner

echo "-- The normal paste, then the middle click pastes PRIMARY at the pointer"
printf 'one\ntwo' >"$work/small.txt"
own_selection clipboard "$work/small.txt"
keys ctrl+a ctrl+v
type_text '!'
expect_text 'one\r\ntwo!' "a small pasted text and a key after it"
printf 'mid' >"$work/primary.txt"
own_selection primary "$work/primary.txt"
locate_client_area
# Far below the two short lines: the caret goes to the end of the last one.
xdotool mousemove "$((memo_x + 300))" "$((memo_y + 300))" click 2
type_text '?'
expect_text 'one\r\ntwo!mid?' "PRIMARY pasted by the middle click"
end_owner

echo "-- Answers that are no text (numbers; UTF-8 in 16-bit units; a type other than asked) paste nothing"
keys ctrl+a
type_text 'kept'
fake_owner "UTF8_STRING=INTEGER:32:$(hex '\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0')"
keys ctrl+v
type_text '1'
fake_owner "UTF8_STRING=UTF8_STRING:16:$(hex 'ABCDEF')"
keys ctrl+v
type_text '2'
fake_owner "UTF8_STRING=STRING:8:$(hex 'latin')" "STRING=UTF8_STRING:8:$(hex 'utf8')"
keys ctrl+v
type_text '3'
expect_text_soon 'kept123' "pastes of answers that are no text"
end_owner

echo "-- An INCR transfer that never ends: Escape gives it up, and the keys typed meanwhile land"
fake_owner --endless 16384 --delay 5 --sent "$work/sent" "UTF8_STRING=UTF8_STRING:8:"
started=$(now)
keys ctrl+v
type_text '4'
sleep 3
responsive || fail "the program does not answer during an endless paste"
keys Escape
type_text '5'
expect_text_soon 'kept12345' "keys typed during an endless paste given up by Escape"
echo "   given up $(took "$started") after Ctrl+V, the owner having sent $(cat "$work/sent") bytes"

echo "-- An INCR transfer that never ends is given up after 30 s in all; memory grows only by what came"
fake_owner --endless 16384 --delay 5 --sent "$work/sent" "UTF8_STRING=UTF8_STRING:8:"
before_kb=$(rss_kb)
peak_kb=$before_kb
started=$(now)
keys ctrl+v
type_text '6'
# The busy paste holds the key back; it lands once the paste has given up.
deadline=$((SECONDS + 45))
while [ "$SECONDS" -lt "$deadline" ]; do
    kb=$(rss_kb)
    [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
    # The owner's counter stops once the program has dropped the transfer.
    sent_now=$(cat "$work/sent")
    sleep 1
    [ "$(cat "$work/sent")" = "$sent_now" ] && break
done
sent=$(cat "$work/sent")
echo "   the owner stopped being read $(took "$started") after Ctrl+V, having sent $sent bytes;" \
    "the program's memory grew by $(((peak_kb - before_kb) / 1024)) MiB at most"
[ "$SECONDS" -lt "$deadline" ] || fail "the endless paste was not given up within 45 s"
# What came is kept while it comes, and nothing else grows with it.
[ "$(((peak_kb - before_kb) * 1024))" -le "$((sent + 32 * 1024 * 1024))" ] ||
    fail "memory grew by $(((peak_kb - before_kb) / 1024)) MiB for $((sent / 1048576)) MiB sent"
responsive || fail "the program does not answer after the endless paste was given up"
type_text '7'
expect_text 'kept1234567' "keys typed during an endless paste that was given up"
kb=$(rss_kb)
sleep 2
[ "$(rss_kb)" -le "$((kb + 8192))" ] || fail "memory still grows after the endless paste was given up"
end_owner

echo "-- A click, a double click and a menu command during a wait act after the paste"
printf '[P]' >"$work/p.txt"
keys ctrl+a
type_text 'aa bb cc dd'
locate_client_area
# The caret at the start; a click far right of the line moves it to the end.
keys ctrl+Home
own_selection clipboard "$work/p.txt"
kill -STOP "$owner_pid"
keys ctrl+v
xdotool mousemove "$((memo_x + 400))" "$((memo_y + 6))" click 1
type_text 'X'
kill -CONT "$owner_pid"
# Acting at once, the click would have moved the paste: "aa bb cc dd[P]X".
expect_text_soon '[P]aa bb cc ddX' "a click during a wait"
# The caret at the end; a double click on the first word selects it.
keys ctrl+a
type_text 'aa bb cc dd'
kill -STOP "$owner_pid"
keys ctrl+v
xdotool mousemove "$((memo_x + 6))" "$((memo_y + 6))" click --repeat 2 --delay 80 1
type_text 'Y'
kill -CONT "$owner_pid"
# Acting at once, the paste would have replaced the word: "[P]Y bb cc dd".
expect_text_soon 'Y bb cc dd[P]' "a double click during a wait"
# File > Open during a wait opens its dialog only once the paste has landed.
kill -STOP "$owner_pid"
keys ctrl+End ctrl+v
menu f o
sleep 1
list_windows | grep -q '"Open"' && fail "the Open dialog opened while a paste waited"
kill -CONT "$owner_pid"
dialog=$(wait_window '^Open$') || fail "no Open dialog after the paste"
wait_active Open
keys Escape
wait_gone "$dialog" || fail "the Open dialog stayed open after Escape"
activate "$main_window"
expect_text 'Y bb cc dd[P][P]' "File > Open during a wait"
end_owner

echo "-- The window closes while a paste waits for a stopped owner, and the program ends cleanly"
own_selection clipboard "$work/hung.txt"
kill -STOP "$owner_pid"
keys ctrl+v
close_with_alt_f4
end_owner
echo "PASS: a paste never holds the window up, and large texts and PRIMARY paste whole"
