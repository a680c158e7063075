#!/usr/bin/env bash
# The real program pasting from other programs that answer badly or hugely: a
# clipboard owner that is stopped, one that is killed while the program waits
# for it, and one that hands over several megabytes (in INCR chunks). A paste
# never freezes the window: keys typed while it waits land after it, in order,
# and the text is otherwise unchanged. The middle click still pastes PRIMARY
# at the pointer, and the window closes cleanly while a paste waits. The
# editing area is read back through the bytes that Save As writes; how long
# each wait took is printed, for the eye, and not judged.
#
# Usage: bash test_paste_owner.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@" xclip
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

echo "-- The window closes while a paste waits for a stopped owner, and the program ends cleanly"
own_selection clipboard "$work/hung.txt"
kill -STOP "$owner_pid"
keys ctrl+v
close_with_alt_f4
end_owner
echo "PASS: a paste never holds the window up, and large texts and PRIMARY paste whole"
