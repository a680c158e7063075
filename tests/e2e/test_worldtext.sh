#!/usr/bin/env bash
# The real program on lines that mix left-to-right and right-to-left text: a
# line pasted from another program, a click on the right half of the Hebrew
# word's rightmost letter (the word's first letter in memory), then a typed
# character, which must land before that letter; a line of Arabic, digits and
# Hebrew, a click on the left of the first digit and a typed character, which
# must land before the digits; Save As writes the bytes that are compared. The
# glyphs are found in a picture of the editing area, so the click lands where
# the letter is drawn, whatever font fontconfig chose. Last, a line of emoji is
# pasted, and each of its pictures must show colour on the screen.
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
# least three blank columns part them; prints "left right" of each word. With
# "colour", only pixels in colour (not a shade of grey) count as ink.
ink_words() {
    import -window "$main_window" "$work/area.png" || fail "no picture of the window"
    local wx wy
    wx=$(xwininfo -id "$main_window" | sed -n 's/^ *Absolute upper-left X: *//p')
    wy=$(xwininfo -id "$main_window" | sed -n 's/^ *Absolute upper-left Y: *//p')
    local left=$((memo_x - wx + 4)) top=$((memo_y - wy + 3))
    convert "$work/area.png" -crop "400x12+$left+$top" +repage -depth 8 txt:- |
        awk -F'[,:() ]+' -v left="$left" -v colour="${1:-}" '
            /^[0-9]/ && $0 !~ /#FFFFFF/ {
                hi = $3; lo = $3
                if ($4 > hi) hi = $4; if ($5 > hi) hi = $5
                if ($4 < lo) lo = $4; if ($5 < lo) lo = $5
                if (colour == "" || hi - lo > 60) ink[$1] = 1
            }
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

# Arabic salam, "123", Hebrew olam, "abc": drawn as  olam 123 salam abc, the
# digits left to right inside the right-to-left run. A click just inside the
# left edge of the digits puts the caret before them in memory, after the
# space that follows salam.
line=$'\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 123 \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d abc'
keys ctrl+a
set_clipboard "$line"
keys ctrl+v
responsive || fail "the program does not answer after the second paste"
four_words() {
    mapfile -t words < <(ink_words)
    [ "${#words[@]}" -eq 4 ]
}
wait_until "$patience" four_words || fail "expected four words on the row, found ${#words[@]}: ${words[*]}"
read -r digits_left _ <<<"${words[1]}"
xdotool mousemove "$((wx + digits_left + 1))" "$((memo_y + 9))" click 1
type_text 'X'
save_as "$out/digits.txt"
printf '\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 X123 \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d abc' >"$work/expected"
expect_bytes "$out/digits.txt" "$work/expected" "X typed after a click on the left of the digits in right-to-left text"

# Emoji: grinning face, thumbs up, thumbs up with a skin tone, keycap one, each
# a picture in colour of its own (in black and white, or broken into a grey
# hand beside a coloured square, fewer pictures show colour).
if [ -n "$(fc-list 'Noto Color Emoji')" ]; then
    keys ctrl+a
    set_clipboard $'a \xf0\x9f\x98\x80 \xf0\x9f\x91\x8d \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd 1\xef\xb8\x8f\xe2\x83\xa3 b'
    keys ctrl+v
    responsive || fail "the program does not answer after pasting emoji"
    four_pictures() {
        mapfile -t words < <(ink_words colour)
        [ "${#words[@]}" -eq 4 ]
    }
    wait_until "$patience" four_pictures ||
        fail "expected four pictures in colour on the row, found ${#words[@]}: ${words[*]}"
else
    echo "the colour emoji font is not installed: emoji not checked"
fi
echo "PASS"
