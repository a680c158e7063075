#!/usr/bin/env bash
# The program reads no command line, and neither does Qt on its behalf: started
# with Qt's own options, it keeps its caption (-title), its window class (-name)
# and its left-to-right layout (-reverse). (-style is passed too; its effect on
# the look is not checked.)
#
# Usage: bash test_command_line.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@"
start_x
app_args=(-title Foo -name Foo -reverse -style windows)
# start_app fails unless the main window has its own caption, not "Foo".
start_app
echo "-- the caption is the program's own"

echo "-- the window class is the program's own"
class=$(xprop -id "$main_window" WM_CLASS 2>/dev/null)
[[ $class == *'"redaktor"'* && $class != *Foo* ]] || fail "the window class is $class"

echo "-- the menu bar is not mirrored"
# Left to right, the File menu is the first of the menu bar and drops down at
# the window's left edge; mirrored, it would stand at the right edge.
info=$(xwininfo -id "$main_window")
window_x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
window_width=$(sed -n 's/^ *Width: *//p' <<<"$info")
keys alt+f
wait_until 5 popup_shown || fail "the File menu did not open"
popup=
for window in $(xdotool search --onlyvisible --classname '^redaktor$' 2>/dev/null); do
    is_popup "$window" && popup=$window
done
popup_x=$(xwininfo -id "$popup" | sed -n 's/^ *Absolute upper-left X: *//p')
echo "window at x $window_x, $window_width wide; File menu at x $popup_x"
[ "$popup_x" -ge "$window_x" ] && [ "$popup_x" -lt $((window_x + window_width / 4)) ] ||
    fail "the File menu drops down at x $popup_x, not at the window's left edge (x $window_x)"
keys Escape
no_popup() { ! popup_shown; }
wait_until 5 no_popup || fail "the File menu did not close"

close_with_alt_f4
echo "PASS"
