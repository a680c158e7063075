#!/usr/bin/python3
# What a screen reader gets from the editing area over the real AT-SPI bus: the
# program is found on the accessibility bus as any reader finds it, keys are
# typed into its window with xdotool, and the text object is asked what a
# reader asks (characters, caret, text ranges, lines, words, attribute runs,
# the selection) while its events are collected. Offsets are characters (code
# points), as AT-SPI counts them.
#
# Run by test_atspi.sh inside a private session bus with the accessibility bus
# started; DISPLAY is the test's X server and the program's window has the
# keyboard. Exit status 0 passed, 1 failed, 77 could not run here.
import os
import subprocess
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import GLib
    import pyatspi
except (ImportError, ValueError) as error:
    print(f"SKIP: pyatspi is not usable here ({error})")
    sys.exit(77)

PATIENCE = float(os.environ.get("E2E_PATIENCE", "30"))
EMOJI = "\U0001F600"
SHALOM = "\u05e9\u05dc\u05d5\u05dd"
SEVEN = "a" + EMOJI + "b" + SHALOM   # seven characters, eight UTF-16 units


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"ok: {what}")


def expect_equal(got, want, what):
    if got != want:
        raise Failure(f"{what}: got {got!r}, expected {want!r}")
    print(f"ok: {what}: {got!r}")


events = []


def on_event(event):
    try:
        data = event.any_data
    except Exception:
        data = None
    events.append((event.type, event.detail1, event.detail2, data))


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, what, seconds=PATIENCE):
    """Waits (dispatching the bus's messages) until condition() holds."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.02)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "30", *names], check=True)


def type_text(text):
    """Types ASCII text (xdotool types other characters by remapping a key for a
    moment, which a loaded machine can race: those are pasted instead)."""
    assert text.isascii()
    subprocess.run(["xdotool", "type", "--delay", "40", "--", text], check=True)


clipboard_owners = []


def clipboard_text():
    try:
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return b""


def paste(text):
    """Another program (xclip, serving until someone else takes the clipboard)
    offers text on the clipboard, and Ctrl+V pastes it."""
    owner = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clipboard_owners.append(owner)
    owner.stdin.write(text.encode())
    owner.stdin.close()
    wait_for(lambda: clipboard_text() == text.encode(), "xclip to take the clipboard")
    keys("ctrl+v")


def of_kind(kind, since):
    return [e for e in events[since:] if e[0].startswith(kind)]


def find_text_object():
    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "redaktor":
                return app
        return None

    app = wait_for(application, "the program on the accessibility bus")

    def editing_area():
        found = pyatspi.findDescendant(
            app, lambda o: o is not None and o.getRole() == pyatspi.ROLE_TEXT and o.name == "Text editor"
        )
        return found

    area = wait_for(editing_area, "the editing area among the program's objects")
    return area, area.queryText()


def caret_event_at(since, offset):
    return lambda: any(e[1] == offset for e in of_kind("object:text-caret-moved", since))


def main():
    for kind in ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    area, text = find_text_object()
    print("found the editing area:", area.getRoleName(), repr(area.name))
    wait_for(lambda: area.getState().contains(pyatspi.STATE_FOCUSED), "the editing area to have the focus")

    print("-- a😀bשלום put in piece by piece: seven characters, each change told at its offset")
    start = len(events)
    paste("a" + EMOJI)
    wait_for(lambda: of_kind("object:text-changed:insert", start), "the first insertion")
    type_text("b")
    wait_for(lambda: len(of_kind("object:text-changed:insert", start)) >= 2, "the typed letter")
    paste(SHALOM)
    wait_for(lambda: len(of_kind("object:text-changed:insert", start)) >= 3, "the second paste")
    inserts = [(e[1], e[3]) for e in of_kind("object:text-changed:insert", start)]
    expect_equal(inserts, [(0, "a" + EMOJI), (2, "b"), (3, SHALOM)], "the insertions' offsets and texts")
    expect_equal(text.characterCount, 7, "the character count")
    keys("Home")
    wait_for(lambda: text.caretOffset == 0, "the caret at 0 after Home")
    start = len(events)
    keys("End")
    wait_for(caret_event_at(start, 7), "a caret event at 7 after End")
    expect_equal(text.caretOffset, 7, "the caret after End")
    expect_equal(text.getText(0, -1), SEVEN, "GetText(0, -1)")
    expect_equal(text.getText(1, 2), EMOJI, "GetText(1, 2)")
    expect_equal(text.getText(2, 7), "b" + SHALOM, "GetText(2, 7)")
    expect_equal(text.getText(3, 5), SHALOM[:2], "GetText(3, 5)")

    print("-- a change after the emoji comes at its character offset")
    start = len(events)
    keys("BackSpace")
    wait_for(lambda: of_kind("object:text-changed:delete", start), "a deletion")
    deletion = of_kind("object:text-changed:delete", start)[0]
    expect_equal((deletion[1], deletion[3]), (6, SHALOM[-1]), "Backspace at the end: offset and text")
    start = len(events)
    keys("Left", "Left", "Delete")
    wait_for(lambda: of_kind("object:text-changed:delete", start), "a deletion")
    deletion = of_kind("object:text-changed:delete", start)[0]
    expect_equal((deletion[1], deletion[3]), (4, SHALOM[1]), "Delete after the emoji: offset and text")
    expect_equal(text.caretOffset, 4, "the caret after Delete")

    print("-- two lines: the first ASCII, the second with the emoji")
    keys("ctrl+a")
    type_text("The quick brown fox")
    keys("Return")
    paste(SEVEN)
    whole = "The quick brown fox\r\n" + SEVEN
    wait_for(lambda: text.characterCount == len(whole), "the two lines typed")
    expect_equal(text.getText(0, -1), whole, "the whole text")

    print("-- Ctrl+Home on a line: the line and its attribute run have its last character")
    start = len(events)
    keys("ctrl+Home")
    wait_for(caret_event_at(start, 0), "a caret event at 0 after Ctrl+Home")
    line = text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_LINE_START)
    expect_equal(tuple(line), ("The quick brown fox\r\n", 0, 21), "the first line (LINE_START)")
    attrs, run_start, run_end = text.getAttributeRun(5, False)
    expect_equal((run_start, run_end), (0, 21), "the attribute run at 5")
    expect_equal(text.getText(run_start, run_end).rstrip("\r\n"), "The quick brown fox", "the run's text")
    check(any(a.startswith("family-name:") for a in attrs), f"the run names the font ({attrs})")
    check(any(a.startswith("size:") for a in attrs), "the run gives the font size")
    check(any(a.startswith("fg-color:") for a in attrs), "the run gives the text colour")
    line = text.getTextAtOffset(22, pyatspi.TEXT_BOUNDARY_LINE_START)
    expect_equal(tuple(line), (SEVEN, 21, 28), "the second line (LINE_START)")
    _, run_start, run_end = text.getAttributeRun(22, False)
    expect_equal((run_start, run_end), (21, 28), "the attribute run on the second line")
    expect_equal(text.getText(run_start, run_end), SEVEN, "its text, the last character included")

    print("-- the first word step")
    expect_equal(tuple(text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_WORD_START)), ("The ", 0, 4),
                 "the word at 0 (WORD_START)")
    start = len(events)
    keys("ctrl+Right")
    wait_for(caret_event_at(start, 4), "a caret event at 4 after Ctrl+Right")
    expect_equal(tuple(text.getTextAtOffset(4, pyatspi.TEXT_BOUNDARY_WORD_START)), ("quick ", 4, 10),
                 "the word at the caret after Ctrl+Right")
    expect_equal(tuple(text.getTextAtOffset(23, pyatspi.TEXT_BOUNDARY_WORD_START)), (SEVEN, 21, 28),
                 "the word with the emoji")

    print("-- word steps over the line break, and what a reader asks at each stop")
    # The caret stops at the end of the first line and at the start of the
    # second. A screen reader in a series of word steps reads the text between
    # the stop it left and the one it reached (Orca does), so over the break it
    # gets the break alone; the word pieces on either side keep the break in
    # the gap after "fox", as a GTK text view has them.
    stops = [(10, "quick "), (16, "brown "), (19, "fox"), (21, "\r\n")]
    previous = 4
    for stop, passed in stops:
        start = len(events)
        keys("ctrl+Right")
        wait_for(caret_event_at(start, stop), f"a caret event at {stop} after Ctrl+Right")
        expect_equal(text.getText(previous, stop), passed, f"the text passed over from {previous} to {stop}")
        previous = stop
    expect_equal(tuple(text.getTextAtOffset(19, pyatspi.TEXT_BOUNDARY_WORD_START)), ("fox\r\n", 16, 21),
                 "the word at the end of the first line (WORD_START)")
    expect_equal(tuple(text.getTextAtOffset(21, pyatspi.TEXT_BOUNDARY_WORD_START)), (SEVEN, 21, 28),
                 "the word at the start of the second line (WORD_START)")
    start = len(events)
    keys("ctrl+Left")
    wait_for(caret_event_at(start, 19), "a caret event at 19 after Ctrl+Left from the second line's start")
    start = len(events)
    keys("ctrl+Left")
    wait_for(caret_event_at(start, 16), "a caret event at 16 after Ctrl+Left from the first line's end")

    print("-- a selection change with the caret staying is told")
    keys("ctrl+End", "Home")
    wait_for(lambda: text.caretOffset == 21, "the caret at the start of the second line")
    start = len(events)
    keys("shift+End")
    wait_for(lambda: of_kind("object:text-selection-changed", start), "a selection event after Shift+End")
    expect_equal(tuple(text.getSelection(0)), (21, 28), "the selection after Shift+End")
    start = len(events)
    keys("Right")   # at the end of the text: the selection goes, the caret stays
    wait_for(lambda: of_kind("object:text-selection-changed", start), "a selection event after Right")
    expect_equal(text.getNSelections(), 0, "no selection after Right")
    expect_equal(text.caretOffset, 28, "the caret stayed at the end")
    start = len(events)
    keys("ctrl+a")
    wait_for(lambda: of_kind("object:text-selection-changed", start),
             "a selection event after Ctrl+A with the caret at the end")
    expect_equal(text.caretOffset, 28, "the caret stayed at the end")
    expect_equal(tuple(text.getSelection(0)), (0, 28), "the selection after Ctrl+A")
    print("PASS")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        print("events seen:", file=sys.stderr)
        for event in events[-30:]:
            print("  ", event, file=sys.stderr)
        sys.exit(1)
    finally:
        for owner in clipboard_owners:
            owner.terminate()
            owner.wait()
