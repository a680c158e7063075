#!/usr/bin/env bash
# Save As onto a FAT image mounted through FUSE (fusefat), a file system that
# implements no chmod, chown or attributes, has no unnamed files, no rename that
# refuses to replace, no hard links, and refuses any ftruncate that does not
# shrink. The real program saves over existing files shorter, as long as and
# longer than the new text, under a new name, and under names so long that the
# temporary's name must be cut (235 bytes or more; the dialog takes a path of at
# most 259 characters, so the names are as long as that allows), existing and
# new: each save reports nothing, leaves exactly the new bytes and no temporary
# behind. strace, attached to the program while it saves,
# shows how: every text is written once, into a marked copy that is then renamed
# onto the name (a new name first claimed by an empty file made with O_EXCL), and
# nothing is ever written, or cut, under a file's own name.
#
# Usage: bash test_fat_fuse.sh path/to/redaktor   (exit 77: no X server, no FUSE,
# no fusefat or mkfs.vfat here, or strace cannot attach to the program)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_init "$@" fusefat strace
mkfs=$(PATH=$PATH:/sbin:/usr/sbin command -v mkfs.vfat) || skip "mkfs.vfat is not installed (dosfstools)"
unmount=$(command -v fusermount || command -v fusermount3) || skip "fusermount is not installed"
[ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "no /dev/fuse that this user may open"

fat=$work/f
mkdir -p "$fat"
truncate -s 32M "$work/fat.img" || fail "cannot make the image"
"$mkfs" "$work/fat.img" >"$work/mkfs.log" 2>&1 || { cat "$work/mkfs.log"; fail "mkfs.vfat failed"; }
fusefat -o rw+ "$work/fat.img" "$fat" >"$work/fusefat.log" 2>&1 || {
    cat "$work/fusefat.log"
    skip "fusefat cannot mount here"
}
mounted() { [[ $(cat /proc/self/mounts) == *" $fat fuse"* ]]; }
wait_until "$patience" mounted || { cat "$work/fusefat.log"; skip "the FAT image did not appear mounted"; }
# The image is let go before the scratch folder that holds it goes.
trap '"$unmount" -u "$fat" 2>/dev/null; cleanup' EXIT

# The new text, opened from an ordinary folder; what each save must leave.
printf 'The new text of the file,\r\nsaved onto FAT.\r\n' >"$work/new.txt"
cp "$work/new.txt" "$work/expected"
size=$(stat -c %s "$work/expected")
printf 'old\r\n' >"$fat/shorter.txt"
head -c "$size" /dev/zero | tr '\0' o >"$fat/as-long.txt"
head -c 5000 /dev/zero | tr '\0' o >"$fat/longer.txt"
old_names="shorter.txt as-long.txt longer.txt"
new_names="new-name.txt"
long=$((259 - ${#fat} - 1))
[ "$long" -gt 255 ] && long=255
if [ "$long" -ge 235 ]; then
    long_old=$(printf 'n%.0s' $(seq $((long - 4)))).txt
    printf 'old\r\n' >"$fat/$long_old"
    [ -f "$fat/$long_old" ] || fail "the FAT image does not take a name of $long bytes"
    old_names+=" $long_old"
    new_names+=" $(printf 'k%.0s' $(seq $((long - 4)))).txt"
else
    echo "note: the scratch folder's path leaves room for names of $long bytes only: no row of a cut temporary name"
fi

start_x
start_app
open_file "$work/new.txt"

# strace follows every thread of the program while it saves, each into a file of
# its own (so that no call is split between lines); -y names each descriptor's
# file as it is when the call is made.
mkdir "$work/strace"
strace -ff -y -qq -p "$app_pid" -o "$work/strace/calls" \
    -e trace=openat,writev,write,ftruncate,rename,renameat2,linkat,fchmod,unlink \
    2>"$work/strace.err" &
strace_pid=$!
background_pids+=("$strace_pid")
# Attached once a call of the program is seen: each Shift press is answered.
traced() { keys shift; [ -n "$(find "$work/strace" -type f -size +0)" ]; }
if ! wait_until 10 traced; then
    cat "$work/strace.err"
    skip "strace cannot attach to the program here (ptrace not allowed)"
fi

no_error_box() {
    local boxes
    boxes=$(message_boxes)
    [ -z "$boxes" ] || fail "$1: an error box is shown: $(xdotool getwindowname "$boxes" 2>/dev/null)"
}

for name in $old_names $new_names; do
    echo "-- Save As $(printf %.40s "$name")… (${#name} bytes)"
    save_as "$fat/$name"
    no_error_box "$name"
    expect_bytes "$fat/$name" "$work/expected" "$name"
done
kill "$strace_pid" 2>/dev/null
wait "$strace_pid" 2>/dev/null

leftover=$(cd "$fat" && ls -A | grep -v -x -F -e shorter.txt -e as-long.txt -e longer.txt \
    $(for name in $old_names $new_names; do printf -- '-e %s ' "$name"; done))
[ -z "$leftover" ] || fail "left on the FAT image besides the saved files: $leftover"

# The calls on the image, one per line, without the process number.
calls=$(cat "$work/strace"/calls.* | grep -F "$fat/")
echo "$calls" | sed "s|$fat/||g; s/\([a-z]\)\1\{20,\}/\1…/g" | grep -v '^openat' | head -n 40
for name in $old_names $new_names; do
    short=$(printf %.30s "$name")
    file=$(sed 's/[.]/\\./g' <<<"$fat/$name")
    # Writes and cuts name the descriptor's file: only the marked copy is written.
    grep -q -E "^ftruncate\([0-9]+<$file>" <<<"$calls" && fail "$short…: the file was cut under its own name"
    grep -q -E "^write(v)?\([0-9]+<$file>" <<<"$calls" && fail "$short…: text was written under the file's own name"
    rename=$(grep -E "^rename\(\"$fat/\.[^\"]*\.redaktor-tmp-[A-Za-z0-9]{6}\", \"$file\"\) = 0" <<<"$calls")
    [ -n "$rename" ] || fail "$short…: no marked copy was renamed onto the name"
    copy=$(sed -E 's/^rename\("([^"]*)".*/\1/' <<<"$rename")
    grep -q -F "<$copy>, [" <<<"$calls" || fail "$short…: the copy was not written"
    [ "${#copy}" -le $((${#fat} + 1 + 255)) ] || fail "$short…: the copy's name is longer than 255 bytes"
done
# Every text went into a copy once: as many writes into copies as saves (each text
# is one writev), and no copy made that was then thrown away.
saves=$(wc -w <<<"$old_names $new_names")
copy_writes=$(grep -c -E "^writev\([0-9]+<$fat/\.[^>]*\.redaktor-tmp-" <<<"$calls")
[ "$copy_writes" -eq "$saves" ] || fail "$copy_writes writes into copies for $saves saves: a text was written twice"
[[ $calls == *"unlink(\"$fat/"*"redaktor-tmp-"* ]] && fail "a copy was made and thrown away"
for name in $new_names; do
    grep -q -E "^openat\(AT_FDCWD[^,]*, \"$(sed 's/[.]/\\./g' <<<"$fat/$name")\", O_WRONLY\|O_CREAT\|O_EXCL" <<<"$calls" ||
        fail "$(printf %.30s "$name")…: the new name was not claimed with O_EXCL"
done

close_with_alt_f4
echo "PASS"
