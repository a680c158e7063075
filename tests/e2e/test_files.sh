#!/usr/bin/env bash
# File commands of the real program, checked by the bytes of the files it
# writes: Open and Save As through the File menu and through the first two
# picture buttons, every kind of line break read and written back as CR LF, a
# name without extension kept as typed, an existing file replaced without a
# question, the error box of a failed open (after which the program works as
# before), and File > Exit ending the program at once despite unsaved edits.
#
# Usage: bash test_files.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
fixtures=$here/fixtures

e2e_init "$@"
start_x
start_app
locate_client_area
out=$work/out
mkdir -p "$out"

# The picture buttons, each 25 pixels square at the top of the tool strip.
click_open_button() { click 20 20; }
click_save_button() { click 52 20; }

# Nothing but the main window (and no menu) is left on the screen.
only_main_window() {
    local shown
    shown=$(list_windows)
    [ "$shown" = "$main_window \"$caption\"" ] ||
        fail "$1: other windows are shown: $shown"
}

echo "-- lone LF line breaks, through the File menu"
open_file "$fixtures/lf.txt"
save_as "$out/lf-saved.txt"
expect_bytes "$out/lf-saved.txt" "$fixtures/lf.expected" "LF file saved through the menu"

echo "-- no final line break, through the picture buttons; a name without extension"
click_open_button
file_dialog 'Open' "$fixtures/no-final-break.txt"
click_save_button
file_dialog 'Save As' "$out/no-extension"
expect_bytes "$out/no-extension" "$fixtures/no-final-break.expected" "file saved through the picture button"
listing=$(cd "$out" && ls -A | tr '\n' ' ')
[ "$listing" = "lf-saved.txt no-extension " ] ||
    fail "a name typed without extension should create exactly that name; the folder holds: $listing"

if command -v xclip >/dev/null; then
    echo "-- each dialog offers the name it returned last, never the other one's"
    # The name field's text is read by copying it to the clipboard; Escape
    # then cancels the dialog, which changes nothing.
    offered_name() {
        local dialog
        menu f "$1"
        dialog=$(wait_window "^$2\$") || fail "no \"$2\" dialog"
        wait_active "$2"
        keys ctrl+a ctrl+c Escape
        wait_gone "$dialog" || fail "Escape did not close the \"$2\" dialog"
        activate "$main_window"
    }
    offered_name o 'Open'
    offer=$(clipboard_text)
    echo "offered: $offer"
    [[ $offer == *no-final-break.txt ]] || fail "the Open dialog offers \"$offer\", not the name it returned last"
    offered_name a 'Save As'
    offer=$(clipboard_text)
    echo "offered: $offer"
    [[ $offer == *no-extension ]] || fail "the Save As dialog offers \"$offer\", not the name it returned last"
fi

echo "-- loading a different file empties the undo record"
# Typing makes an undo record; the load that follows must forget it, so that
# Ctrl+Z afterwards changes nothing of the loaded text.
keys ctrl+End
type_text 'typed before the load'
open_file "$fixtures/mixed.txt"
keys ctrl+z
responsive || fail "the program does not answer after Undo"

echo "-- mixed CR, LF and CR LF saved onto an existing file, which is replaced without a question"
head -c 300 /dev/zero | tr '\0' 'x' >"$out/existing.txt"
save_as "$out/existing.txt"
only_main_window "Save As onto an existing file"
expect_bytes "$out/existing.txt" "$fixtures/mixed.expected" "mixed line breaks saved over an existing file"

echo "-- an empty file empties the editing area and is saved as zero bytes"
: >"$work/empty.txt"
open_file "$work/empty.txt"
save_as "$out/empty-saved.txt"
expect_bytes "$out/empty-saved.txt" /dev/null "the empty editing area saved"

echo "-- loading the same unchanged file again keeps the undo record"
# Typing and undoing it leaves the text equal to the file, with the typing as
# the record's inverse; the second load must keep that record, so that Ctrl+Z
# afterwards brings the typing back.
open_file "$fixtures/lf.txt"
keys ctrl+End
type_text 'kept'
keys ctrl+z
open_file "$fixtures/lf.txt"
keys ctrl+z
save_as "$out/same-file-again.txt"
{ cat "$fixtures/lf.expected"; printf 'kept'; } >"$work/same-file-again.expected"
expect_bytes "$out/same-file-again.txt" "$work/same-file-again.expected" "Undo after loading the same file again"

echo "-- a missing file shows the error box and leaves the text as it was"
open_file "$fixtures/lf.txt"
menu f o
dialog=$(wait_window '^Open$') || fail "no Open dialog"
wait_active 'Open'
keys ctrl+a
type_text "$work/no such file.txt"
keys Return
box=$(wait_window "^$app_title\$") || fail "no error box after opening a missing file"
wait_active "$app_title"
[[ $(xprop -id "$box" _NET_WM_WINDOW_TYPE) == *_NET_WM_WINDOW_TYPE_DIALOG* ]] ||
    fail "the error box is not a dialog window: $(xprop -id "$box" _NET_WM_WINDOW_TYPE)"
[ "$(xdotool getwindowname "$box")" = "$app_title" ] ||
    fail "the error box is captioned \"$(xdotool getwindowname "$box")\", not \"$app_title\""
keys Return
wait_gone "$box" || fail "Enter did not close the error box"
window_hidden "$dialog" || fail "the Open dialog is still shown after the error"
activate "$main_window"
only_main_window "after the error box"
# The program works as before: the text loaded last is still there and takes
# more typing, and saving writes both.
keys ctrl+End
type_text 'after the error'
save_as "$out/after-error.txt"
{ cat "$fixtures/lf.expected"; printf 'after the error'; } >"$work/after-error.expected"
expect_bytes "$out/after-error.txt" "$work/after-error.expected" "text saved after the error box"

echo "-- File > Exit ends the program at once, even with unsaved edits"
type_text ' never saved'
menu f e
wait_exit || fail "File > Exit with unsaved edits did not end the program (windows: $(list_windows))"
[ "$app_status" -eq 0 ] || fail "File > Exit ended the program with exit code $app_status"

echo "PASS: files opened and saved with CR LF line breaks, errors shown, Exit at once"
