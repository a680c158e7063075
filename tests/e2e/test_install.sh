#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR with the real install rules and checks
# what a desktop needs to find there: the executable, a valid desktop entry, the
# icon in six sizes of the hicolor theme and valid AppStream metainfo that points
# at the desktop entry.
#
# Usage: test_install.sh path/to/build/redaktor   (the build folder is its folder)
set -Eeuo pipefail
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND"' ERR

app=${1:?usage: test_install.sh path/to/build/redaktor}
build=$(cd "$(dirname "$app")" && pwd)
[ -f "$build/CMakeCache.txt" ] || { echo "FAILED: $build is not a CMake build folder"; exit 1; }

for tool in desktop-file-validate appstreamcli identify; do
    command -v $tool >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The icons are made by a build step of their own; a build that skipped it
# cannot be installed, and saying so beats a missing-file error from cmake.
[ -f "$build/packaging/hicolor/16x16/apps/redaktor.png" ] || {
    echo "FAILED: the icons were not built (cmake --build $build --target redaktor_icons)"; exit 1; }

# The prefix a distribution package uses; DESTDIR keeps it inside the scratch folder.
DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log"; echo "FAILED: cmake --install"; exit 1; }
root=$work/root/usr

# Nothing may land outside the prefix, or a package built from these rules would
# carry stray files.
stray=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$stray" ] || fail "installed outside the prefix: $stray"

[ -x "$root/bin/redaktor" ] || fail "no executable bin/redaktor"
cmp -s "$root/bin/redaktor" "$app" || fail "bin/redaktor is not the built executable"

entry=$root/share/applications/redaktor.desktop
if [ -f "$entry" ]; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
    # The fields that tie the entry to the program: how it starts, which icon it
    # shows and which running window belongs to it (the window class the program
    # sets is its executable's name).
    for line in 'Type=Application' 'Exec=redaktor' 'Icon=redaktor' 'Terminal=false' \
                'StartupWMClass=redaktor' 'Name[ru]=Текстовый редактор'; do
        grep -qxF "$line" "$entry" || fail "the desktop entry lacks the line $line"
    done
    # The program reads no command line, so the entry must not offer it a file.
    ! grep -qE '^Exec=.*%[fFuU]' "$entry" || fail "Exec passes a file the program would ignore"
    execName=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/bin/$execName" ] || fail "Exec names $execName, which is not installed in bin"
else
    fail "no desktop entry share/applications/redaktor.desktop"
fi

# Every size must be a PNG of exactly that size, with transparency kept.
for size in 16 32 48 64 128 256; do
    icon=$root/share/icons/hicolor/${size}x${size}/apps/redaktor.png
    if [ ! -f "$icon" ]; then
        fail "no icon for ${size}x${size}"
        continue
    fi
    got=$(identify -format '%m %wx%h %A' "$icon")
    case $got in
        "PNG ${size}x${size} "[Bb]lend|"PNG ${size}x${size} "[Tt]rue) ;;
        *) fail "icon ${size}x${size} is '$got', expected PNG ${size}x${size} with alpha" ;;
    esac
done

# Every size shows the same sixteen-colour picture, scaled by point sampling.
# Smooth scaling would show up as colours that the 32-pixel icon does not have;
# the sizes that are whole multiples of 32, brought back to 32 by point sampling,
# must give the 32-pixel icon exactly.
colours() { convert "$1" txt:- | awk 'NR > 1 { print $3 }' | sort -u; }
reference=$root/share/icons/hicolor/32x32/apps/redaktor.png
if [ -f "$reference" ]; then
    for size in 16 48 64 128 256; do
        icon=$root/share/icons/hicolor/${size}x${size}/apps/redaktor.png
        [ -f "$icon" ] || continue
        extra=$(comm -23 <(colours "$icon") <(colours "$reference") | wc -l)
        [ "$extra" -eq 0 ] || fail "icon ${size}x${size} has $extra colours that the icon does not have"
        if [ $((size % 32)) -eq 0 ]; then
            convert "$icon" -filter point -resize 32x32\! "$work/reduced.png"
            differing=$(compare -metric AE "$work/reduced.png" "$reference" null: 2>&1 || true)
            [ "$differing" = 0 ] ||
                fail "icon ${size}x${size} is not the 32-pixel icon enlarged ($differing pixels differ)"
        fi
    done
fi

metainfo=$(ls "$root"/share/metainfo/*.metainfo.xml 2>/dev/null | head -n 1 || true)
if [ -n "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $(basename "$metainfo")"
    grep -qF '<launchable type="desktop-id">redaktor.desktop</launchable>' "$metainfo" ||
        fail "the metainfo does not launch redaktor.desktop"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
    grep -qF "<release version=\"$version\"" "$metainfo" ||
        fail "the metainfo does not describe release $version"
    # The file must be named after the component it holds.
    id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo" | head -n 1)
    [ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") holds the id $id"
else
    fail "no metainfo in share/metainfo"
fi

if [ $failures -ne 0 ]; then
    echo "--- installed files:"
    (cd "$work/root" && find . -type f | sort)
    exit 1
fi
echo "PASSED: install into DESTDIR with prefix /usr"
