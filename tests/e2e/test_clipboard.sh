#!/usr/bin/env bash
# The real program and the X clipboard: Copy hands other programs the selected
# text with LF line breaks, Copy and Cut with nothing selected leave the
# clipboard alone, Paste turns every kind of line break from another program
# into CR LF, and Cut is undone (and redone) by Ctrl+Z. The editing area is
# read back through the bytes that Save As writes.
#
# Usage: bash test_clipboard.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@" xclip
start_x
start_app
out=$work/out
mkdir -p "$out"
saves=0

# expect_text BYTES WHAT: the editing area holds exactly BYTES (given as a
# printf format), seen through a Save As under a fresh name.
expect_text() {
    saves=$((saves + 1))
    local saved="$out/save-$saves.txt"
    save_as "$saved"
    printf "$1" >"$work/expected-$saves"
    expect_bytes "$saved" "$work/expected-$saves" "$2"
}

# right N / shift_right N: the caret N characters on, alone or selecting.
right() { local i; for ((i = 0; i < $1; i++)); do keys Right; done; }
shift_right() { local i; for ((i = 0; i < $1; i++)); do keys shift+Right; done; }

type_text 'alpha beta'
keys Return
type_text 'gamma delta'
expect_text 'alpha beta\r\ngamma delta' "two typed lines"

echo "-- Ctrl+C copies a word selected with Shift+Right"
keys ctrl+Home
shift_right 5
keys ctrl+c
wait_clipboard 'alpha' "a word copied with Ctrl+C"

echo "-- Edit > Copy of a selection across the line break gives LF, not CR LF"
keys ctrl+Home
right 6
# "beta", the line break (one step for the caret) and "gamma".
shift_right 10
menu e c
wait_clipboard $'beta\ngamma' "two lines copied through the menu"

echo "-- Copy and Cut with nothing selected leave the clipboard and the text alone"
set_clipboard 'from outside'
keys ctrl+End
keys ctrl+c ctrl+x
responsive || fail "the program does not answer after Copy and Cut without a selection"
wait_clipboard 'from outside' "Copy and Cut without a selection"
expect_text 'alpha beta\r\ngamma delta' "Cut without a selection"

echo "-- Paste turns LF, CR LF and lone CR from another program into CR LF"
set_clipboard $'a\nb\r\nc\rd'
keys ctrl+End Return ctrl+v
type_text ' '
menu e p
expect_text 'alpha beta\r\ngamma delta\r\na\r\nb\r\nc\r\nd a\r\nb\r\nc\r\nd' "text pasted by Ctrl+V and Edit > Paste"

echo "-- Ctrl+X cuts the selection, Ctrl+Z brings it back selected, Ctrl+Z again cuts it anew"
keys ctrl+Home
right 6
shift_right 4
keys ctrl+x
wait_clipboard 'beta' "the word cut with Ctrl+X"
expect_text 'alpha \r\ngamma delta\r\na\r\nb\r\nc\r\nd a\r\nb\r\nc\r\nd' "text after Ctrl+X"
set_clipboard 'placeholder'
keys ctrl+z
# Undo selects what it put back: copying now hands out the word again.
keys ctrl+c
wait_clipboard 'beta' "the selection that Undo restored"
expect_text 'alpha beta\r\ngamma delta\r\na\r\nb\r\nc\r\nd a\r\nb\r\nc\r\nd' "text after Undo of the cut"
keys ctrl+z
expect_text 'alpha \r\ngamma delta\r\na\r\nb\r\nc\r\nd a\r\nb\r\nc\r\nd' "text after the second Undo"

close_with_alt_f4
echo "PASS: copy gives LF, paste gives CR LF, cut is undone and redone"
