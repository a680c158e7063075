# Sourced by the scripts that run widget tests on a real X server: checks that
# the tools are there (exit 77, the skip code, when one is missing), starts a
# private Xvfb at 1024 x 768 with no window manager, exports DISPLAY, and ends the
# server and removes $work when the script ends. The caller sets `tools` first.
#
# -noreset: the server must not reset when its last client leaves, between the
# steps of a script and the tests' short-lived clients.
for tool in Xvfb "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM HUP INT

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "SKIP: Xvfb could not start"; exit 77; }
export DISPLAY=":$(head -n 1 "$work/display")"
