#!/usr/bin/env bash
# The file dialog lists a folder without opening any file in it. Qt's own way of
# telling a listed file's type reads the file's first bytes, which blocks for good
# on a FIFO without a writer or on /proc/kmsg. The folder is watched with inotify
# while the Open dialog lists it: any open of a file in it fails the test (the
# folder's own open, the listing, is expected). A FIFO's name typed into the
# field must not hang the dialog either. Files whose names are not valid UTF-8,
# which the dialog lists from readdir itself, are among them: a FIFO and a text
# file.
#
# Usage: bash test_dialog_listing.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@" inotifywait
listed=$work/listed
mkdir -p "$listed/sub"
printf 'plain words\n' >"$listed/notes"
printf '#!/bin/sh\necho\n' >"$listed/data"
printf '<html><body>page</body></html>\n' >"$listed/page.html"
printf 'text\n' >"$listed/readme.txt"
mkfifo "$listed/pipe"
mkfifo "$listed/$(printf 'pipe\xff')"
printf 'text\n' >"$listed/$(printf 'caf\xe9.txt')"

# One line per open in the folder: the events, then the name ("" for the folder).
inotifywait -m -e open --format '%e|%f' "$listed" >"$work/opens.log" 2>"$work/inotify.err" &
background_pids+=($!)
watching() { [ -f "$work/inotify.err" ] && [[ $(<"$work/inotify.err") == *'Watches established'* ]]; }
wait_until "$patience" watching || fail "inotifywait did not start: $(<"$work/inotify.err")"

# The names of the files (not folders) opened so far, one per line.
opened_files() {
    local events name
    while IFS='|' read -r events name; do
        [ -n "$name" ] && [[ $events != *ISDIR* ]] && echo "$name"
    done <"$work/opens.log"
}
folder_listed() { [[ $(<"$work/opens.log") == *'OPEN,ISDIR|'* ]]; }
no_file_opened() { [ -z "$(opened_files)" ]; }
a_file_opened() { [ -n "$(opened_files)" ]; }

start_x
start_app

echo "-- the Open dialog lists the folder"
menu f o
dialog=$(wait_window '^Open$') || fail "no \"Open\" dialog"
wait_active 'Open'
keys ctrl+a
# A folder's name and Enter: the dialog goes into the folder and lists it.
type_text "$listed/"
keys Return
wait_until "$patience" folder_listed || fail "the dialog never listed $listed"
# Qt works out the types of the listed files on a thread of its own, right after
# the listing; a read of any of them would show within moments.
if wait_until 3 a_file_opened; then
    fail "the dialog opened files it lists: $(opened_files | sort -u | tr '\n' ' ')"
fi

echo "-- a FIFO's name typed into the field"
keys ctrl+a
type_text "$listed/pipe"
# The dialog still answers: Escape closes it. The field's completer may show its
# list of names a moment after the typing, and an Escape then closes only that
# list, so Escape is pressed again every two seconds while the dialog is shown.
escape_closes_dialog() {
    local deadline=$((SECONDS + patience))
    while [ "$SECONDS" -lt "$deadline" ]; do
        keys Escape
        wait_until 2 window_hidden "$dialog" && return 0
    done
    return 1
}
escape_closes_dialog || fail "the dialog does not answer after a FIFO's name was typed"
activate "$main_window"
responsive || fail "the program does not answer after the dialog"
no_file_opened || fail "files in the folder were opened: $(opened_files | sort -u | tr '\n' ' ')"

close_with_alt_f4
echo "PASS"
