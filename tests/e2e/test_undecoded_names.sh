#!/usr/bin/env bash
# Files whose names are not valid UTF-8 (old archives, other systems' disks) are
# listed by the Open and Save As dialogs, and open and save under their exact
# bytes. The real program opens b\xFF\xFE.txt, picked in the Open dialog's list by
# typing its first letter there, and saves the text over caf\xE9.txt (a Latin-1
# name), picked the same way in the Save As dialog; the bytes on disk show that
# both names were used as they are and that no other name was made.
#
# Usage: bash test_undecoded_names.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@"
folder=$work/names
mkdir -p "$folder"
stray=$(printf 'b\xff\xfe.txt')
latin1=$(printf 'caf\xe9.txt')
printf 'stray bytes\r\n' >"$folder/$stray"
printf 'old latin-1\r\n' >"$folder/$latin1"
printf 'valid\r\n' >"$folder/ok.txt"

# The names in the folder, one per line, each byte of 0x80 or above as \ooo.
names_on_disk() {
    LC_ALL=C ls -b "$folder"
}
names_before=$(names_on_disk)

start_x
start_app

# pick_in_list TITLE LETTER: in the file dialog, goes into the folder, puts the
# keyboard in its list of files and types LETTER there, which makes the first
# file starting with it the current one and puts its name into the name field;
# Enter then chooses it. The keyboard goes to the list by a click on its empty
# part, done twice: the field's completer may show its list of names after the
# typing, and a click outside that list only closes it. The dialog lists a
# folder on a thread of its own, so the letter and Enter are tried again until
# the dialog closes: until the file is listed, Enter finds no file to choose and
# the dialog stays open. (A letter that reached the name field instead would
# name another file, which the check of the folder's names below would show.)
pick_in_list() {
    local title=$1 letter=$2 dialog info x y width height deadline
    dialog=$(wait_window "^$title\$") || fail "no \"$title\" dialog"
    wait_active "$title"
    keys ctrl+a
    type_text "$folder/"
    keys Return
    info=$(xwininfo -id "$dialog")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/^ *Width: *//p' <<<"$info")
    height=$(sed -n 's/^ *Height: *//p' <<<"$info")
    deadline=$((SECONDS + patience))
    while [ "$SECONDS" -lt "$deadline" ]; do
        # Right of the side bar, above the name field, below the few listed rows;
        # the pause keeps the two clicks from making a double-click.
        sleep 1
        xdotool mousemove "$((x + width * 2 / 3))" "$((y + height * 3 / 5))" click 1
        sleep 1
        xdotool click 1
        keys "$letter"
        keys Return
        wait_until 2 window_hidden "$dialog" && break
    done
    window_hidden "$dialog" || fail "the \"$title\" dialog never chose a file starting with \"$letter\""
    activate "$main_window"
    responsive || fail "the program does not answer after the \"$title\" dialog"
}

echo "-- Open: a name with two stray bytes, picked in the list"
menu f o
pick_in_list 'Open' b
[ -z "$(message_boxes)" ] || fail "an error box came up after the Open dialog: the file was not found under its name"

echo "-- Save As: the text saved over a Latin-1 name, picked in the list"
keys ctrl+Home
type_text 'edited '
menu f a
pick_in_list 'Save As' c
[ -z "$(message_boxes)" ] || fail "an error box came up after the Save As dialog"

printf 'edited stray bytes\r\n' >"$work/saved.expected"
expect_bytes "$folder/$latin1" "$work/saved.expected" "the text opened from $(printf %q "$stray") saved over $(printf %q "$latin1")"
printf 'stray bytes\r\n' >"$work/opened.expected"
expect_bytes "$folder/$stray" "$work/opened.expected" "the file opened"
[ "$(names_on_disk)" = "$names_before" ] ||
    fail "the folder's names changed: before $(echo $names_before), after $(echo $(names_on_disk))"

close_with_alt_f4
echo "PASS: files with undecodable names opened and saved under their own bytes"
