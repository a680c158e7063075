#!/usr/bin/env bash
# A copy of the program named ".hidden": the title rule cuts the name at its
# first dot, so the application title is empty, and the error box must show
# that empty title, not the executable's name that Qt puts in for an empty one.
#
# Usage: bash test_hidden_name.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@"
# A copy, since the program reads its own path through /proc/self/exe, which
# would see through a symbolic link.
cp "$program" "$work/.hidden" || fail "cannot copy the program"
program=$work/.hidden
app_instance='\.hidden'
start_x
start_app

# The program's shown dialog windows other than the one named $1.
program_dialogs() {
    local window
    for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        [[ $(xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null) == *_NET_WM_WINDOW_TYPE_DIALOG* ]] || continue
        [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ] && continue
        echo "$window"
    done
}
error_box_shown() { [ -n "$(program_dialogs Open)" ]; }

echo "-- the error box of a missing file has an empty caption"
menu f o
dialog=$(wait_window '^Open$') || fail "no Open dialog"
wait_active 'Open'
keys ctrl+a
type_text "$work/no such file.txt"
keys Return
wait_until "$patience" error_box_shown || fail "no error box after opening a missing file"
box=$(program_dialogs Open | head -n 1)
for property in _NET_WM_NAME WM_NAME; do
    value=$(xprop -id "$box" "$property" 2>/dev/null)
    echo "$value"
    # An empty name reads "NAME(TYPE) = " (or = ""); one never set, "not found".
    [[ $value =~ ^$property\([A-Z0-9_]+\)\ =\ (\"\")?$ ]] ||
        fail "the error box's $property is not empty: $value"
done
keys Return
wait_gone "$box" || fail "Enter did not close the error box"
activate "$main_window"
close_with_alt_f4
echo "PASS"
