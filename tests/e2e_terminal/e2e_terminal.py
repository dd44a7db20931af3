#!/usr/bin/env python3
"""Runs a built program in a pseudo-terminal, reads its output through a
terminal emulator (pyte), sends keys as an xterm would, and checks the
characters, colours and cursor of the resulting screen.

usage: e2e_terminal.py CASE --bindir DIR
Exit code 0 passed, 1 failed, 77 skipped (no pyte, or the program is not built).
"""
import argparse
import os
import signal
import struct
import sys

sys.dont_write_bytecode = True  # keeps the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e_common"))
from ptyscreen import (cell, check, cooked, cursor, finish, modes_restored, pump, row, run, send,  # noqa: E402
                       settings, show, skip, start, wait_for, wait_state)


def program(bindir, name):
    for sub in (name, "tools/mkboard"):
        path = os.path.join(bindir, sub, name)
        if os.access(path, os.X_OK):
            return path
    skip("%s is not built" % name)


def case_vexlor_no_settings(bindir, work, term):
    s = start([program(bindir, "vexlor")], work, term)
    code = finish(s)
    sc = s["screen"]
    show(sc)
    check(code == 5, "exit code 5 without a settings file (got %s)" % code)
    check(row(sc, 1).startswith("\u250c" + "\u2500" * 61 + "\u2510"), "banner top line in box characters")
    check(row(sc, 6).startswith("\u2514" + "\u2500" * 61 + "\u2518"), "banner bottom line")
    check(row(sc, 2).startswith("\u2502") and row(sc, 2)[62] == "\u2502", "banner side lines")
    top = cell(sc, 1, 1)
    check(top.fg == "white" and top.bg == "black", "banner in white on black (%s on %s)" % (top.fg, top.bg))
    if term == "xterm":
        check(top.bold, "bright white shown as bold on an 8-colour terminal")
    check(row(sc, 10).startswith("You need to run VEXSET!"), "the message on row 10")
    check(cursor(sc) == (23, 1), "cursor at row 23, column 1 (got %s)" % (cursor(sc),))
    check(not sc.cursor.hidden, "cursor visible at the end")
    check(modes_restored(s), "terminal modes restored")
    check(b"\x1b[?1049h" not in s["raw"] and b"\x1b[?47h" not in s["raw"], "no alternate screen")
    check(os.path.exists(os.path.join(work, "MSGERR.LOG")), "MSGERR.LOG written")


def case_vexlor_run(bindir, work, term):
    records = 600
    mk = program(bindir, "vexmkboard")
    os.spawnv(os.P_WAIT, mk, [mk, "--dir", work, "--records", str(records), "--areas", "6",
                              "--seed", "7", "--quiet", "--force"])
    s = start([program(bindir, "vexlor")], work, term)
    code = finish(s, 60.0)
    sc = s["screen"]
    show(sc)
    print("bytes sent to the terminal:", s["bytes"])
    check(code == 0, "exit code 0 after a run (got %s)" % code)
    check(row(sc, 2).startswith("\u2502"), "banner still shown")
    check(row(sc, 8).rstrip() == "Pass 1 -- %d" % records, "pass 1 counted every record: %r" % row(sc, 8))
    check(row(sc, 10).rstrip() == "Pass 2 -- %d" % records, "pass 2 counted every record: %r" % row(sc, 10))
    line = row(sc, 15).rstrip()
    check(line.startswith("Deleted ") and line.endswith(" messages"), "summary on row 15: %r" % line)
    check(cursor(sc) == (23, 1), "cursor at row 23, column 1 (got %s)" % (cursor(sc),))
    check(not sc.cursor.hidden, "cursor visible at the end")
    check(modes_restored(s), "terminal modes restored")
    check(s["bytes"] < 100 * 1024, "a run sends under 100 KB (%d)" % s["bytes"])


def case_vexlor_preview(bindir, work, term):
    # Standard output is the terminal: the lists come as plain lines that the
    # terminal scrolls, every one of them, not a screenful of the emulated PC.
    mk = program(bindir, "vexmkboard")
    os.spawnv(os.P_WAIT, mk, [mk, "--dir", work, "--records", "600", "--areas", "6",
                              "--seed", "7", "--quiet", "--force"])
    index = os.path.join(work, "MSGS", "MESSAGES.PTR")
    before = open(index, "rb").read()
    os.environ["VEXLOR_PREVIEW"] = "1"
    try:
        s = start([program(bindir, "vexlor")], work, term)
    finally:
        del os.environ["VEXLOR_PREVIEW"]
    code = finish(s, 60.0)
    sc = s["screen"]
    show(sc)
    check(code == 0, "exit code 0 after a preview (got %s)" % code)
    raw = s["raw"].decode("utf-8", "replace")
    plain = raw[raw.find("Preview of a deletion run"):]
    lines = [l.rstrip("\r") for l in plain.split("\n")]
    marks = [l for l in lines if " pass 1: " in l or " pass 2: " in l]
    total = [l for l in lines if l.endswith(" messages would be deleted")]
    check(len(total) == 1 and total[0] == "%d messages would be deleted" % len(marks),
          "every mark arrived as a line: %d lines, %r" % (len(marks), total))
    check(len(marks) > 25, "more marks than one screen holds (%d)" % len(marks))
    check("\x1b" not in plain, "the lines come without screen drawing")
    rows = [row(sc, n).rstrip() for n in range(1, 26)]
    shown = [r for r in rows if r]
    check(shown and shown[-1] == total[0], "the total is the last line shown: %r" % (shown[-1:],))
    check(modes_restored(s), "terminal modes restored")
    check(open(index, "rb").read() == before, "the index is unchanged")
    check(not os.path.exists(os.path.join(work, "VEXLOR.LOG")), "no VEXLOR.LOG")
    check(not os.path.exists(os.path.join(work, "MSGERR.LOG")), "no MSGERR.LOG")


def case_vexconv(bindir, work, term):
    # Three release 1.0 records: public days, private days, received flag.
    with open(os.path.join(work, "VEXLOR.CFG"), "wb") as f:
        for n in range(3):
            f.write(struct.pack("<HHB", 30 + n, 10 + n, n & 1))
    s = start([program(bindir, "vexconv")], work, term)
    sc = s["screen"]
    asked = wait_for(s, lambda scr: "for maximum messages this area:" in row(scr, 5))
    show(sc)
    check(asked, "the converter asks for the default maximum on row 5")
    send(s, b"25")
    check(wait_for(s, lambda scr: row(scr, 5).rstrip().endswith("area: 25")), "typed digits echo")
    send(s, b"\x7f0\r")  # Backspace, then 0: the answer is 20
    code = finish(s)
    show(sc)
    check(code == 0, "exit code 0 after a conversion (got %s)" % code)
    check(row(sc, 7).startswith(" Processing area 3"), "area count on row 7: %r" % row(sc, 7))
    check(modes_restored(s), "terminal modes restored")
    new = os.path.join(work, "VEXLOR11.CFG")
    data = open(new, "rb").read() if os.path.exists(new) else b""
    check(len(data) == 21, "VEXLOR11.CFG holds three 7-byte records (%d bytes)" % len(data))
    check(data[5:7] == struct.pack("<h", 20), "the answer after Backspace is 20: %r" % data[5:7])
    check(not os.path.exists(os.path.join(work, "VEXLOR.CFG")), "VEXLOR.CFG erased")


def case_vexconv_bad_answer(bindir, work, term):
    s = start([program(bindir, "vexconv")], work, term)
    sc = s["screen"]
    check(wait_for(s, lambda scr: "for maximum messages this area:" in row(scr, 5)), "the question")
    send(s, b"many\r")
    code = finish(s)
    show(sc)
    check(code == 106, "a run-time error ends with its number (got %s)" % code)
    check(any("106" in line for line in sc.display), "the report stands on the terminal")
    check(not sc.cursor.hidden, "cursor visible after the error")
    check(modes_restored(s), "terminal modes restored after a run-time error")


def case_vexconv_keys(bindir, work, term):
    """The answer's line read as on a Linux terminal; what would wipe the board refused."""
    cases = [
        # name, TERM, keys, exit code, maximum written (None: nothing touched)
        ("Ctrl-D at the start ends the input", term, b"\x04", 65, None),
        ("Ctrl-C stops it by SIGINT", term, b"12\x03", -signal.SIGINT, None),
        ("Ctrl-Z is not the end of input", term, b"\x1a" + b"15\r", 0, 15),
        ("40000 is refused", term, b"40000\r", 65, None),
        ("0 typed on purpose is taken", term, b"0\r", 0, 0),
        ("dumb terminal: echo, Backspace, Enter", "dumb", b"25\x7f" + b"0\r", 0, 20),
        ("Backspace on the emulated screen", term, b"25\x7f" + b"0\r", 0, 20),
        ("dumb terminal: Ctrl-D", "dumb", b"\x04", 65, None),
        ("dumb terminal: Ctrl-C", "dumb", b"7\x03", -signal.SIGINT, None),
        ("unknown terminal: echo and Enter", "vexlor-no-such-terminal", b"33\r", 0, 33),
    ]
    old = b"".join(struct.pack("<HHB", 30 + n, 10 + n, n & 1) for n in range(3))
    existing = b"".join(struct.pack("<HHBh", 1, 2, 0, 3) for n in range(2))
    for name, t, keys, want_code, maximum in cases:
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        with open(os.path.join(work, "VEXLOR.CFG"), "wb") as f:
            f.write(old)
        with open(os.path.join(work, "VEXLOR11.CFG"), "wb") as f:
            f.write(existing)
        s = start([program(bindir, "vexconv")], work, t)
        sc = s["screen"]
        check(wait_for(s, lambda scr: any("for maximum messages this area:" in line for line in scr.display)),
              "%s: the question" % name)
        pump(s, 0.1)
        for k in keys:
            send(s, bytes([k]))
            pump(s, 0.05)
        typed = "%d" % maximum if maximum is not None else "".join(chr(k) for k in keys if k >= 0x30)
        if typed:
            check(any(("this area: " + typed) in line for line in sc.display),
                  "%s: the answer %s echoes" % (name, typed))
        code = finish(s)
        show(sc)
        check(code == want_code, "%s: exit code %s (got %s)" % (name, want_code, code))
        check(modes_restored(s), "%s: terminal modes restored" % name)
        if maximum is None:
            check(open(os.path.join(work, "VEXLOR.CFG"), "rb").read() == old, "%s: VEXLOR.CFG stays" % name)
            check(open(os.path.join(work, "VEXLOR11.CFG"), "rb").read() == existing, "%s: VEXLOR11.CFG stays" % name)
        else:
            got = settings(work) or []
            check(len(got) == 3 and all(r[3] == maximum for r in got), "%s: maximum %d: %r" % (name, maximum, got))
        if want_code == 65:
            check(any("nothing converted" in line for line in sc.display), "%s: the refusal is shown" % name)


def case_vexlor_signals(bindir, work, term):
    """A run reads no keys: the terminal keeps its modes, Ctrl-C stops it, a kill leaves echo on."""
    mk = program(bindir, "vexmkboard")
    os.spawnv(os.P_WAIT, mk, [mk, "--dir", work, "--records", "150000", "--areas", "6",
                              "--seed", "7", "--quiet", "--force"])
    for name, how in (("killed with SIGKILL", "kill"), ("Ctrl-C typed", "ctrl-c")):
        s = start([program(bindir, "vexlor")], work, term, job=True)
        # Held as soon as it draws, so that the checks below see a run under way.
        while s["bytes"] == 0 and pump(s, 5.0):
            pass
        try:
            os.kill(s["job"], signal.SIGSTOP)
        except ProcessLookupError:
            pass  # already over: told below
        if not check(wait_state(s, "T"), "%s: stopped mid-run" % name):
            finish(s, 60.0)
            continue
        check(cooked(s), "%s: the terminal echoes and edits lines during the run" % name)
        if how == "kill":
            os.kill(s["job"], signal.SIGKILL)
            want = 128 + signal.SIGKILL
        else:
            send(s, b"\x03")  # the terminal sends SIGINT; it arrives once the run goes on
            os.kill(s["job"], signal.SIGCONT)
            want = 128 + signal.SIGINT
        code = finish(s, 60.0)
        check(code == want, "%s: ends by the signal, %d (got %s)" % (name, want, code))
        check(cooked(s), "%s: the terminal still echoes and edits lines" % name)


UP, DOWN, HOME, END, PGUP = b"\x1b[A", b"\x1b[B", b"\x1b[H", b"\x1b[F", b"\x1b[5~"  # as xterm sends them
KEY_LINE = "AREAS: \u2193-Next  \u2191-Prev  Home-First  End-Last  \u25c4\u2518-Edit  Esc-Quit"


def make_areas(bindir, work, settings_too):
    mk = program(bindir, "vexmkboard")
    only = "areas,config,settings" if settings_too else "areas,config"
    os.spawnv(os.P_WAIT, mk, [mk, "--dir", work, "--records", "10", "--areas", "3", "--seed", "5",
                              "--only", only, "--quiet", "--force"])


def showing_area(n):
    return lambda scr: row(scr, 4).startswith("\u2502 Area #%d -- " % n)


def expect_normal_end(s, work, count):
    code = finish(s)
    sc = s["screen"]
    check(code == 0, "exit code 0 (got %s)" % code)
    check(all(not line.strip() for line in sc.display), "the screen is blank at the end")
    check(cursor(sc) == (1, 1) and not sc.cursor.hidden, "cursor visible at the top left (%s)" % (cursor(sc),))
    check(modes_restored(s), "terminal modes restored")
    check(len(settings(work) or []) == count, "VEXLOR11.CFG holds %d records" % count)


def case_vexset_defaults(bindir, work, term):
    make_areas(bindir, work, False)
    s = start([program(bindir, "vexset")], work, term)
    sc = s["screen"]
    asked = wait_for(s, lambda scr: "Public    : 30" in row(scr, 9))
    show(sc)
    check(asked, "the defaults dialog asks for the public limit")
    check("\u2554\u2550 Defaults \u2550" in row(sc, 3), "dialog frame with its title on row 3")
    title = cell(sc, 1, 2)
    check((title.data, title.fg, title.bg) == ("V", "black", "white"), "title row black on light grey")
    inner = cell(sc, 4, 3)
    check((inner.fg, inner.bg) == ("white", "blue"), "main window light grey on blue")
    field = cell(sc, 9, 39)
    check(field.bg == "white", "the answer being edited is on light grey (%s)" % field.bg)
    check(not sc.cursor.hidden and cursor(sc) == (9, 39), "cursor in the answer field (%s)" % (cursor(sc),))
    send(s, b"60\r")
    send(s, b"\r")  # the private limit starts with the public answer
    send(s, b"\r")
    send(s, b"y")
    check(wait_for(s, showing_area(1)), "the browser shows area 1 after the dialog")
    show(sc)
    check(row(sc, 6).startswith("\u2502 Public     :60 "), "public limit 60: %r" % row(sc, 6))
    check(row(sc, 7).startswith("\u2502 Private    :60 "), "private limit 60: %r" % row(sc, 7))
    check(row(sc, 6)[38:54] == "Max. msgs. :100 ", "maximum 100: %r" % row(sc, 6)[38:54])
    check(row(sc, 7)[38:51] == "Recv. prv. :Y", "received private Y: %r" % row(sc, 7)[38:51])
    check(KEY_LINE in row(sc, 17), "the AREAS key line in code page 437 arrows: %r" % row(sc, 17))
    check(sc.cursor.hidden, "cursor hidden while browsing")
    for key, area in ((DOWN, 2), (UP, 1), (UP, 3), (HOME, 1), (END, 3), (DOWN, 1)):
        send(s, key)
        check(wait_for(s, showing_area(area)), "%r shows area %d" % (key, area))
    # No meaning in the browser: the rejection sound, once per key, for keys
    # with a PC code of their own and for one the PC had no code for.
    for name, key in (("PgUp", PGUP), ("Ctrl+Up", b"\x1b[1;5A"), ("Alt+Down", b"\x1b[1;3B"),
                      ("Ctrl+Right, older form", b"\x1b[5C"), ("Ctrl+Alt+Up", b"\x1b[1;7A")):
        bells = s["raw"].count(b"\a")
        send(s, key)
        wait_for(s, lambda scr: s["raw"].count(b"\a") > bells, 2.0)
        pump(s, 0.3)
        check(s["raw"].count(b"\a") == bells + 1, "one bell for one rejected key: %s" % name)
        check(showing_area(1)(sc), "%s leaves the area shown" % name)
    send(s, b"\x1b")
    expect_normal_end(s, work, 3)
    check(settings(work) == [(60, 60, 1, 100)] * 3, "every area got the answers: %r" % settings(work))


def case_vexset_edit(bindir, work, term):
    make_areas(bindir, work, True)
    before = settings(work) or []
    s = start([program(bindir, "vexset")], work, term)
    sc = s["screen"]
    check(wait_for(s, showing_area(1)), "the browser starts on area 1")
    send(s, DOWN)
    check(wait_for(s, showing_area(2)), "Down shows area 2")
    send(s, b"\r")
    check(wait_for(s, lambda scr: row(scr, 17).startswith("\u2502 FIELDS: ")), "the FIELDS key line")
    show(sc)
    check(not sc.cursor.hidden and cursor(sc) == (6, 15), "cursor in the public field (%s)" % (cursor(sc),))
    edited = cell(sc, 6, 15)
    check(edited.bg == "white", "the field being edited is on light grey (%s)" % edited.bg)
    send(s, UP)  # Up in the first field goes to the last
    check(wait_for(s, lambda scr: cursor(scr) == (7, 51)), "Up moves to the received-private field")
    send(s, b"\x1b")  # Esc ends the form without a question
    check(wait_for(s, lambda scr: KEY_LINE in row(scr, 17)), "back to browsing after Esc")
    send(s, b"\r")
    check(wait_for(s, lambda scr: cursor(scr) == (6, 15)), "the form again")
    send(s, b"\x1b[3~" * 4 + b"45\r\r\rn")  # Del clears the old digits
    check(wait_for(s, lambda scr: "Accept changes? [y/N]" in row(scr, 17)), "the Accept prompt")
    send(s, b"y")
    check(wait_for(s, lambda scr: row(scr, 6).startswith("\u2502 Public     :45 ")), "public limit 45 shown")
    send(s, b"\x1b")
    expect_normal_end(s, work, 3)
    after = settings(work)
    want = list(before)
    if len(want) == 3:
        want[1] = (45, want[1][1], 0, want[1][3])
    check(after == want, "only area 2 changed: %r -> %r" % (before, after))


CASES = {
    "vexset-defaults": case_vexset_defaults,
    "vexset-edit": case_vexset_edit,
    "vexlor-no-settings": case_vexlor_no_settings,
    "vexlor-run": case_vexlor_run,
    "vexlor-preview": case_vexlor_preview,
    "vexconv": case_vexconv,
    "vexconv-bad-answer": case_vexconv_bad_answer,
    "vexconv-keys": case_vexconv_keys,
    "vexlor-signals": case_vexlor_signals,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--term", default="xterm-256color")
    args = parser.parse_args()
    return run("vex-e2e-", lambda work: CASES[args.case](args.bindir, work, args.term))


if __name__ == "__main__":
    sys.exit(main())
