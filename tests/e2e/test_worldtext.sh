#!/usr/bin/env bash
# The real program on a line that mixes left-to-right and right-to-left text: a
# line pasted from another program, a click on the right half of the Hebrew
# word's rightmost letter (the word's first letter in memory), then a typed
# character, which must land before that letter; Save As writes the bytes that
# are compared. The glyphs are found in a picture of the editing area, so the
# click lands where the letter is drawn, whatever font fontconfig chose.
#
# Usage: bash test_worldtext.sh path/to/redaktor      (exit 77: no X server here)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@" xclip
export LC_ALL=C.UTF-8
[ -n "$(fc-list 'Noto Sans Hebrew')" ] || skip "the Noto font for Hebrew is not installed"
start_x
start_app
locate_client_area
out=$work/out
mkdir -p "$out"

# "ab ", alef bet gimel, " cd": drawn as  ab  gimel bet alef  cd.
line=$'ab \xd7\x90\xd7\x91\xd7\x92 cd'
set_clipboard "$line"
keys ctrl+v
responsive || fail "the program does not answer after the paste"

# The columns of the first row that hold ink, grouped into words wherever at
# least three blank columns part them; prints "left right" of each word.
ink_words() {
    import -window "$main_window" "$work/area.png" || fail "no picture of the window"
    local wx wy
    wx=$(xwininfo -id "$main_window" | sed -n 's/^ *Absolute upper-left X: *//p')
    wy=$(xwininfo -id "$main_window" | sed -n 's/^ *Absolute upper-left Y: *//p')
    local left=$((memo_x - wx + 4)) top=$((memo_y - wy + 3))
    convert "$work/area.png" -crop "400x12+$left+$top" +repage txt:- |
        awk -F'[,: ]+' -v left="$left" '
            /^[0-9]/ && $0 !~ /#FFFFFF/ { ink[$1] = 1 }
            END {
                gap = 99; start = -1
                for (x = 0; x < 400; x++) {
                    if (x in ink) {
                        if (gap >= 3) { if (start >= 0) print start + left, last + left; start = x }
                        last = x; gap = 0
                    } else gap++
                }
                if (start >= 0) print start + left, last + left
            }'
}

# The program has taken the paste once it answers, but may not have drawn it
# yet: the picture is taken again until the row shows its words.
three_words() {
    mapfile -t words < <(ink_words)
    [ "${#words[@]}" -eq 3 ]
}
words=()
wait_until "$patience" three_words || fail "expected three words on the row, found ${#words[@]}: ${words[*]}"
read -r _ hebrew_right <<<"${words[1]}"
wx=$(xwininfo -id "$main_window" | sed -n 's/^ *Absolute upper-left X: *//p')
wy=$(xwininfo -id "$main_window" | sed -n 's/^ *Absolute upper-left Y: *//p')
# Just inside the right edge of the Hebrew word, in the middle of the row.
xdotool mousemove "$((wx + hebrew_right - 1))" "$((memo_y + 9))" click 1
type_text 'X'
save_as "$out/mixed.txt"
printf 'ab X\xd7\x90\xd7\x91\xd7\x92 cd' >"$work/expected"
expect_bytes "$out/mixed.txt" "$work/expected" "X typed after a click on the right of the Hebrew word"
echo "PASS"
