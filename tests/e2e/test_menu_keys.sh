#!/usr/bin/env bash
# The real program's menu bar and the keyboard: a menu opened with the mouse and
# closed with Esc leaves the keys with the editing area, a menu opened with
# Alt+F is left with Esc twice, and a click in the text closes an open menu;
# after each, what is typed lands in the text. The text is read back through
# the bytes that Save As writes.
#
# Usage: bash test_menu_keys.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@"
start_x
start_app
locate_client_area

# The File entry of the menu bar, just above the client area at its left.
file_entry_x=$((client_x + 15))
file_entry_y=$((client_y - 10))

popup_gone() { ! popup_shown; }

open_file_menu_with_the_mouse() {
    xdotool mousemove "$file_entry_x" "$file_entry_y" click 1
    wait_until 5 popup_shown || fail "a click on File did not open its menu"
}

type_text 'abc'

echo "-- a menu opened with the mouse, closed with Esc"
open_file_menu_with_the_mouse
keys Escape
wait_until 5 popup_gone || fail "Esc did not close the menu"
type_text 'def'

echo "-- a menu opened with Alt+F, closed with Esc twice"
keys alt+f
wait_until 5 popup_shown || fail "Alt+F did not open the menu"
keys Escape Escape
wait_until 5 popup_gone || fail "Esc did not close the menu"
type_text 'ghi'

echo "-- a menu opened with the mouse, closed by a click in the text"
open_file_menu_with_the_mouse
click 300 300
wait_until 5 popup_gone || fail "a click in the text did not close the menu"
# The click may have moved the caret; put it back at the end.
keys ctrl+End
type_text 'jkl'

save_as "$work/saved.txt"
printf 'abcdefghijkl' >"$work/expected"
expect_bytes "$work/saved.txt" "$work/expected" "the text typed after each menu"
echo "PASS"
