#!/usr/bin/env python3
"""Runs the built editor in a pseudo-terminal, reads its screen through a
terminal emulator (pyte), types as an operator would on an xterm, and checks
the screens on the way and the settings file at the end.

usage: e2e_vexset.py CASE --program PATH
Exit code 0 passed, 1 failed, 77 skipped (no pyte, or the program is not built).
"""
import argparse
import fcntl
import os
import signal
import struct
import sys

sys.dont_write_bytecode = True  # keeps the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e_common"))
from ptyscreen import (cell, check, cooked, cursor, expect, finish, modes_restored, pump,  # noqa: E402
                       require_program, row, run, send, settings, show, start, text, wait_state)

DOWN, ENTER, ESC = b"\x1b[B", b"\r", b"\x1b"


def session(program, work):
    # An 8-colour terminal shows the bright colours as bold, which pyte keeps apart.
    s = start([program], work, "xterm")
    return s, s["screen"]


def area_file(work, names):
    with open(os.path.join(work, "MSGINFO.SYS"), "wb") as f:
        for name in names:
            record = b"\0\0\0" + bytes([len(name)]) + name.encode("ascii")
            f.write(record + b"\0" * (101 - len(record)))


def colours(sc, r, c):
    """Foreground, background, and whether the foreground is bright."""
    k = cell(sc, r, c)
    return (k.fg, k.bg, k.bold)


def case_first_run(program, work):
    area_file(work, ["General", "Sysop", "Files"])
    s, sc = session(program, work)

    # No settings file: the defaults dialog over the main window.
    if not expect(s, "the defaults dialog opens", lambda scr: "I need to know the default settings" in row(scr, 4)):
        return
    check(text(sc, 1, 2, 38) == "Vexlor - Corvane Message Deletion v1.1", "title row: %r" % row(sc, 1))
    check(colours(sc, 1, 60) == ("black", "white", False),
          "title row black on light grey: %s" % (colours(sc, 1, 60),))
    check(text(sc, 2, 52, 27) == " Vexlor Configuration Info ", "main window title: %r" % row(sc, 2))
    check(text(sc, 3, 22, 1) == "\u2554" and text(sc, 3, 60, 1) == "\u2557",
          "double frame of the dialog: %r" % row(sc, 3))
    check(text(sc, 3, 24, 10) == " Defaults ", "dialog title: %r" % row(sc, 3))
    # Why it opened, on the interior's rows 12 to 14, which the dialog leaves blank otherwise.
    check([text(sc, r, 24, 36) for r in (15, 16, 17)] ==
          ["There is no VEXLOR11.CFG yet: these ", "answers become the settings of all 3",
           "areas of MSGINFO.SYS.               "], "why the dialog opened: %r" % [row(sc, r) for r in (15, 16, 17)])
    check(text(sc, 14, 24, 36) == " " * 36, "row 11 of the dialog blank: %r" % row(sc, 14))
    check(text(sc, 9, 27, 14) == "Public    : 30", "public label: %r" % row(sc, 9))
    check(colours(sc, 9, 39) == ("black", "white", True), "answer field dark grey on light grey while edited: %s"
          % (colours(sc, 9, 39),))
    check(cursor(sc) == (9, 39), "cursor on the public answer: %s" % (cursor(sc),))

    send(s, b"45" + ENTER)
    expect(s, "private question", lambda scr: text(scr, 10, 27, 14) == "Private   : 45")
    check(colours(sc, 9, 39) == ("black", "blue", False),
          "a finished answer black on blue: %s" % (colours(sc, 9, 39),))
    send(s, ENTER)
    expect(s, "maximum question", lambda scr: text(scr, 11, 27, 15) == "Max. Msgs : 100")
    send(s, ENTER)
    expect(s, "last question", lambda scr: "Delete received private mail?" in row(scr, 12))
    send(s, b"y")

    # The browser on area 1 with the answers.
    if not expect(s, "browser on area 1", lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General" and
                  "I need" not in row(scr, 4)):
        return
    # The values stand right behind the colons.
    check(text(sc, 6, 3, 15) == "Public     :45 ", "public days: %r" % row(sc, 6))
    check(text(sc, 7, 3, 15) == "Private    :45 ", "private days: %r" % row(sc, 7))
    check(text(sc, 6, 39, 16) == "Max. msgs. :100 ", "maximum: %r" % row(sc, 6))
    check(text(sc, 7, 39, 14) == "Recv. prv. :Y ", "received private: %r" % row(sc, 7))
    check(text(sc, 17, 3, 62) == "AREAS: \u2193-Next  \u2191-Prev  Home-First  End-Last  \u25c4\u2518-Edit  Esc-Quit",
          "AREAS key line: %r" % row(sc, 17))
    check(text(sc, 11, 13, 19) == "Use the cursor keys", "browser help: %r" % row(sc, 11))
    check("Contributions" in row(sc, 19), "contributions divider: %r" % row(sc, 19))
    check(sc.cursor.hidden, "cursor hidden while browsing")

    # A key without a meaning in the browser rings the bell.
    before = len(s["raw"])
    send(s, b"x")
    expect(s, "a refused key rings the bell", lambda scr: b"\x07" in s["raw"][before:], timeout=3.0)

    # An edit accepted: 75 public days for area 1.
    send(s, ENTER)
    if not expect(s, "the edit form", lambda scr: text(scr, 17, 3, 7) == "FIELDS:"):
        return
    check(text(sc, 11, 13, 53).startswith("Here you are expected to enter the number of days to"),
          "public help: %r" % row(sc, 11))
    check(colours(sc, 6, 15) == ("blue", "white", True), "field being edited in 79h: %s" % (colours(sc, 6, 15),))
    check(not sc.cursor.hidden and cursor(sc) == (6, 15), "cursor shown on the field: %s" % (cursor(sc),))
    send(s, b"7" + ENTER + ENTER + ENTER + ENTER)
    if not expect(s, "the Accept prompt", lambda scr: text(scr, 17, 3, 21) == "Accept changes? [y/N]"):
        return
    send(s, b"y")
    expect(s, "back in the browser", lambda scr: text(scr, 17, 3, 6) == "AREAS:" and text(scr, 6, 15, 2) == "75")

    # An edit refused at the prompt: area 2 keeps 45.
    send(s, DOWN)
    expect(s, "area 2", lambda scr: text(scr, 4, 3, 16) == "Area #2 -- Sysop")
    send(s, ENTER + b"12" + ENTER + ENTER + ENTER + ENTER)
    expect(s, "the Accept prompt again", lambda scr: text(scr, 17, 3, 21) == "Accept changes? [y/N]")
    send(s, b"n")
    expect(s, "the refused edit is not kept",
           lambda scr: text(scr, 17, 3, 6) == "AREAS:" and text(scr, 6, 15, 4) == "45  ")

    send(s, ESC, pause=0.2)
    code = finish(s)
    check(code == 0, "exit code 0 (got %s)" % code)
    check(all(line.strip() == "" for line in sc.display), "the screen is left blank")
    check(cursor(sc) == (1, 1), "cursor in the top-left corner: %s" % (cursor(sc),))
    check(not sc.cursor.hidden, "cursor visible at the end")
    check(modes_restored(s, isig=False), "terminal modes restored")
    saved = settings(work)
    check(saved == [(75, 45, 1, 100), (45, 45, 1, 100), (45, 45, 1, 100)], "settings saved: %s" % saved)
    check(not os.path.exists(os.path.join(work, "VEXLOR11.$$$")), "no temporary file left")


def case_missing_areas(program, work):
    s, sc = session(program, work)
    code = finish(s)
    check(code == 5, "exit code 5 without MSGINFO.SYS (got %s)" % code)
    check(row(sc, 1).rstrip() == "Couldn't find MSGINFO.SYS!!", "message on the top row: %r" % row(sc, 1))
    # Under it, once, the folder it looked in and what to do.
    hint = "vexset: no MSGINFO.SYS in %s. Run vexset in the board's folder, where the board keeps MSGINFO.SYS." % \
        os.path.realpath(work)
    rows = (len(hint) + 79) // 80
    shown = "".join(sc.display[1:1 + rows]).rstrip()
    check(shown == hint, "what to do under it: %r" % shown)
    check(s["raw"].count(b"vexset: no MSGINFO.SYS") == 1, "told once")
    check(all(line.strip() == "" for line in sc.display[1 + rows:]), "the rest of the screen is blank")
    check(not sc.cursor.hidden, "cursor visible")
    check(modes_restored(s, isig=False), "terminal modes restored")
    check(settings(work) is None, "no settings file written")


def case_board_in_use(program, work):
    """Another program holds the board's lock: 75, and one line that names it."""
    area_file(work, ["General", "Sysop", "Files"])
    held = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
    try:
        s, sc = session(program, work)
        code = finish(s)
    finally:
        os.close(held)
    check(code == 75, "exit code 75 (got %s)" % code)
    with open("/proc/self/comm") as f:
        me = f.read().strip()
    line = "Board in use: the board folder %s is locked by %s (process %d); nothing was changed" % (
        os.path.realpath(work), me, os.getpid())
    shown = "".join(r.rstrip() if len(r.rstrip()) < 80 else r for r in sc.display)
    check(line in shown, "the line on the screen: %r" % shown.strip())
    check(s["raw"].count(b"Board in use") == 1, "told once")
    check(settings(work) is None, "no settings file written")


def settings_bytes(records):
    return b"".join(struct.pack("<HHBh", *r) for r in records)


def read(work, name):
    try:
        with open(os.path.join(work, name), "rb") as f:
            return f.read()
    except OSError:
        return None


def write(work, name, data):
    with open(os.path.join(work, name), "wb") as f:
        f.write(data)


def case_no_screen(program, work):
    """A terminal that cannot place its cursor: a line on it, 69, no file touched."""
    area_file(work, ["General", "Sysop", "Files"])
    stored = settings_bytes([(30, 30, 0, 100)] * 2)  # a count the defaults would replace
    write(work, "VEXLOR11.CFG", stored)
    before = sorted(os.listdir(work))
    for term in ("dumb", "vexlor-no-such-terminal"):
        s = start([program], work, term)
        code = finish(s)
        check(code == 69, "TERM=%s: exit code 69 (got %s)" % (term, code))
        check(b"cannot place its cursor" in s["raw"], "TERM=%s: says so: %r" % (term, s["raw"][-200:]))
        check(b"\x1b" not in s["raw"], "TERM=%s: no escape sequences sent" % term)
        check(modes_restored(s), "TERM=%s: terminal modes as before" % term)
        check(sorted(os.listdir(work)) == before and read(work, "VEXLOR11.CFG") == stored,
              "TERM=%s: no file touched: %s" % (term, sorted(os.listdir(work))))


def edit_first_area(s):
    """Public days of area 1 typed over with 7 (45 becomes 75), accepted."""
    send(s, ENTER)
    expect(s, "the edit form", lambda scr: text(scr, 17, 3, 7) == "FIELDS:")
    send(s, b"7" + ENTER + ENTER + ENTER + ENTER)
    expect(s, "the Accept prompt", lambda scr: text(scr, 17, 3, 21) == "Accept changes? [y/N]")
    send(s, b"y")
    expect(s, "the edit taken", lambda scr: text(scr, 17, 3, 6) == "AREAS:" and text(scr, 6, 15, 2) == "75")


def replace_by_rename(work, data):
    write(work, "other.tmp", data)
    os.rename(os.path.join(work, "other.tmp"), os.path.join(work, "VEXLOR11.CFG"))


def rewrite_in_place_keeping_time(work, data):
    path = os.path.join(work, "VEXLOR11.CFG")
    st = os.stat(path)
    with open(path, "r+b") as f:
        f.write(data)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


def case_changed_meanwhile(program, work):
    """Another writer's settings stay in place; the edits go to VEXLOR11.NEW, exit 76."""
    names = ["General", "Sysop", "Files"]
    ours = [(45, 45, 1, 100)] * 3
    theirs = settings_bytes([(9, 9, 0, 9)] * 3)
    for name, change in (("replaced by a rename", replace_by_rename),
                         ("rewritten in place, its time put back", rewrite_in_place_keeping_time)):
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        area_file(work, names)
        write(work, "VEXLOR11.CFG", settings_bytes(ours))
        s, sc = session(program, work)
        if not expect(s, "%s: browser on area 1" % name, lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General"):
            return
        edit_first_area(s)
        change(work, theirs)
        send(s, ESC, pause=0.2)
        code = finish(s)
        show(sc)
        check(code == 76, "%s: exit code 76 (got %s)" % (name, code))
        check(row(sc, 1).startswith("VEXLOR11.CFG was changed by another program while you edited."),
              "%s: told on a cleared screen: %r" % (name, row(sc, 1)))
        check("VEXLOR11.NEW" in row(sc, 2), "%s: says where the edits are: %r" % (name, row(sc, 2)))
        check(all("\u2551" not in line and "\u2502" not in line for line in sc.display),
              "%s: no window left on the screen" % name)
        check(read(work, "VEXLOR11.CFG") == theirs, "%s: the other version stays in place" % name)
        want = settings_bytes([(75, 45, 1, 100)] + ours[1:])
        check(read(work, "VEXLOR11.NEW") == want, "%s: the edits beside it: %r" % (name, read(work, "VEXLOR11.NEW")))
        check(not os.path.exists(os.path.join(work, "VEXLOR11.$$$")), "%s: no temporary file left" % name)
        check(modes_restored(s, isig=False), "%s: terminal modes restored" % name)


def case_backup(program, work):
    """The defaults dialog's answers replace a file that exists: it is kept as VEXLOR11.BAK."""
    area_file(work, ["General", "Sysop", "Files"])
    old = settings_bytes([(1, 2, 1, 3), (4, 5, 0, 6)])  # one area short
    write(work, "VEXLOR11.CFG", old)
    write(work, "VEXLOR11.BAK", b"an older backup")
    s, sc = session(program, work)
    expect(s, "the defaults dialog", lambda scr: "I need to know the default settings" in row(scr, 4))
    check([text(sc, r, 24, 36).rstrip() for r in (14, 15, 16, 17)] ==
          ["VEXLOR11.CFG holds 2 areas,", "MSGINFO.SYS 3: these answers replace",
           "every area's settings. The old file", "is kept as VEXLOR11.BAK."],
          "what the answers replace: %r" % [row(sc, r) for r in (14, 15, 16, 17)])
    send(s, ENTER + ENTER + ENTER + b"n")
    expect(s, "browser on area 1", lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General")
    send(s, ESC, pause=0.2)
    code = finish(s)
    check(code == 0, "exit code 0 (got %s)" % code)
    check(read(work, "VEXLOR11.BAK") == old, "the replaced file kept as VEXLOR11.BAK: %r" % read(work, "VEXLOR11.BAK"))
    check(settings(work) == [(30, 30, 0, 100)] * 3, "the defaults saved: %r" % settings(work))
    # A later save of a file of the right count replaces no settings: the backup stays.
    s, sc = session(program, work)
    expect(s, "browser at once", lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General")
    send(s, ESC, pause=0.2)
    check(finish(s) == 0, "the second run ends with 0")
    check(read(work, "VEXLOR11.BAK") == old, "the backup is not replaced by a plain save")


def case_failed_save(program, work):
    """A save that cannot be made: the edits beside it, told on a cleared screen."""
    area_file(work, ["General", "Sysop", "Files"])
    stored = settings_bytes([(45, 45, 1, 100)] * 3)
    write(work, "VEXLOR11.CFG", stored)
    os.mkdir(os.path.join(work, "VEXLOR11.$$$"))  # the temporary file cannot be made
    s, sc = session(program, work)
    if not expect(s, "browser on area 1", lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General"):
        return
    edit_first_area(s)
    send(s, ESC, pause=0.2)
    code = finish(s)
    show(sc)
    check(code == 5, "exit code of the run-time error, 5 (got %s)" % code)
    check(row(sc, 1).startswith("The settings could not be saved in VEXLOR11.CFG, which is as it was:"),
          "the report on the top row: %r" % row(sc, 1))
    check(row(sc, 2).startswith("Runtime error 5: file access denied (VEXLOR11.$$$)"), "the error: %r" % row(sc, 2))
    check(row(sc, 3).startswith("Your settings are kept in VEXLOR11.NEW."), "where the edits are: %r" % row(sc, 3))
    check(all("\u2502" not in line and "\u2500" not in line for line in sc.display), "not over the window")
    check(read(work, "VEXLOR11.CFG") == stored, "VEXLOR11.CFG as it was")
    want = settings_bytes([(75, 45, 1, 100)] + [(45, 45, 1, 100)] * 2)
    check(read(work, "VEXLOR11.NEW") == want, "the edits in VEXLOR11.NEW: %r" % read(work, "VEXLOR11.NEW"))
    check(not sc.cursor.hidden, "cursor visible")


def case_stop_continue(program, work):
    """kill -TSTP, or Ctrl-Z, and fg: the terminal is the shell's while stopped, the whole screen comes back."""
    area_file(work, ["General", "Sysop", "Files"])
    write(work, "VEXLOR11.CFG", settings_bytes([(45, 45, 1, 100)] * 3))
    s = start([program], work, "xterm", job=True)
    sc = s["screen"]
    if not expect(s, "browser on area 1", lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General"):
        return
    check(not cooked(s), "raw while it reads keys")
    for how, stop in (("kill -TSTP", lambda: os.kill(s["job"], signal.SIGTSTP)), ("Ctrl-Z", lambda: send(s, b"\x1a"))):
        stop()
        check(wait_state(s, "T"), "%s: stopped" % how)
        check(cooked(s), "%s: the terminal echoes and edits lines while it is stopped" % how)
        pump(s, 0.2)
        check(not sc.cursor.hidden, "%s: the cursor shown while stopped" % how)
        # What the shell and other programs write meanwhile.
        s["stream"].feed(b"\x1b[0m\x1b[2J\x1b[12;30H[1]+  Stopped    vexset\r\n$ fg\r\n")
        os.kill(s["job"], signal.SIGCONT)
        expect(s, "%s: the whole screen repainted" % how,
               lambda scr: text(scr, 1, 2, 38) == "Vexlor - Corvane Message Deletion v1.1"
               and text(scr, 4, 3, 16) in ("Area #1 -- Gener", "Area #2 -- Sysop") and "Stopped" not in row(scr, 12)
               and "Contributions" in row(scr, 19))
        check(not cooked(s), "%s: raw again" % how)
        send(s, DOWN)
        area = "Area #2 -- Sysop" if how == "kill -TSTP" else "Area #3 -- Files"
        expect(s, "%s: keys work after fg" % how, lambda scr: text(scr, 4, 3, 16) == area)
    send(s, ESC, pause=0.2)
    code = finish(s)
    check(code == 0, "exit code 0 (got %s)" % code)
    check(modes_restored(s, isig=False), "terminal modes restored")


def case_esc_twice(program, work):
    """Esc and, within the wait, Esc again or Down: two keys, as typed."""
    area_file(work, ["General", "Sysop", "Files"])
    stored = settings_bytes([(45, 45, 1, 100)] * 3)
    for then, name in ((ESC, "Esc"), (DOWN, "Down")):
        write(work, "VEXLOR11.CFG", stored)
        # The default wait for the rest of a key, 200 ms: both keys come within it.
        s = start([program], work, "xterm", escdelay=None)
        if not expect(s, "%s: browser on area 1" % name, lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General"):
            return
        send(s, ENTER)
        expect(s, "%s: the edit form" % name, lambda scr: text(scr, 17, 3, 7) == "FIELDS:")
        send(s, b"7")
        # The second key 100 ms after the first, well within the wait.
        send(s, ESC, pause=0.1)
        send(s, then)
        if then == ESC:
            code = finish(s)
            check(code == 0, "Esc, Esc: the form discarded and the program left (exit code %s)" % code)
        else:
            expect(s, "Esc, Down: the form discarded, the browser on area 2",
                   lambda scr: text(scr, 17, 3, 6) == "AREAS:" and text(scr, 4, 3, 16) == "Area #2 -- Sysop")
            send(s, ESC, pause=0.3)
            code = finish(s)
            check(code == 0, "then Esc leaves with exit code 0 (got %s)" % code)
        check(read(work, "VEXLOR11.CFG") == stored, "%s: the discarded edit is not saved" % name)


def case_cursor_style(program, work):
    """Insert mode shows a block cursor; on leaving the terminal's own style comes back."""
    area_file(work, ["General"])
    write(work, "VEXLOR11.CFG", settings_bytes([(45, 45, 1, 100)]))
    s, sc = session(program, work)
    if not expect(s, "browser on area 1", lambda scr: text(scr, 4, 3, 18) == "Area #1 -- General"):
        return
    send(s, ENTER)
    expect(s, "the edit form", lambda scr: text(scr, 17, 3, 7) == "FIELDS:")
    send(s, b"\x1b[2~")  # Ins
    check(expect(s, "a block cursor in insert mode", lambda scr: b"\x1b[2 q" in s["raw"], 3.0), "block")
    send(s, ESC, pause=0.2)
    send(s, ESC, pause=0.2)
    check(finish(s) == 0, "exit code 0")
    tail = s["raw"][s["raw"].rfind(b"\x1b[2 q"):]
    check(b"\x1b[0 q" in tail, "the terminal's own cursor style back at the end: %r" % tail[-60:])


CASES = {"first-run": case_first_run, "missing-areas": case_missing_areas, "no-screen": case_no_screen,
         "board-in-use": case_board_in_use,
         "changed-meanwhile": case_changed_meanwhile, "backup": case_backup, "failed-save": case_failed_save,
         "stop-continue": case_stop_continue, "cursor-style": case_cursor_style, "esc-twice": case_esc_twice}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = require_program(args.program)
    return run("vexset-e2e-", lambda work: CASES[args.case](program, work))


if __name__ == "__main__":
    sys.exit(main())
