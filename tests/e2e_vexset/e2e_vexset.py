#!/usr/bin/env python3
"""Runs the built editor in a pseudo-terminal, reads its screen through a
terminal emulator (pyte), types as an operator would on an xterm, and checks
the screens on the way and the settings file at the end.

usage: e2e_vexset.py CASE --program PATH
Exit code 0 passed, 1 failed, 77 skipped (no pyte, or the program is not built).
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # keeps the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e_common"))
from ptyscreen import (cell, check, cursor, expect, finish, modes_restored, require_program, row, run,  # noqa: E402
                       send, settings, start, text)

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
    check(all(line.strip() == "" for line in sc.display[1:]), "the rest of the screen is blank")
    check(not sc.cursor.hidden, "cursor visible")
    check(modes_restored(s, isig=False), "terminal modes restored")
    check(settings(work) is None, "no settings file written")


CASES = {"first-run": case_first_run, "missing-areas": case_missing_areas}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = require_program(args.program)
    return run("vexset-e2e-", lambda work: CASES[args.case](program, work))


if __name__ == "__main__":
    sys.exit(main())
