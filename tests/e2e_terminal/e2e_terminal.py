#!/usr/bin/env python3
"""Runs a built program in a pseudo-terminal, reads its output through a
terminal emulator (pyte), sends keys as an xterm would, and checks the
characters, colours and cursor of the resulting screen.

usage: e2e_terminal.py CASE --bindir DIR
Exit code 0 passed, 1 failed, 77 skipped (no pyte, or the program is not built).
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

try:
    import pyte
except ImportError:
    print("SKIP: python3-pyte is not installed")
    sys.exit(77)

SKIP = 77
ROWS, COLS = 25, 80
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def program(bindir, name):
    for sub in (name, "tools/mkboard"):
        path = os.path.join(bindir, sub, name)
        if os.access(path, os.X_OK):
            return path
    print("SKIP: %s is not built" % name)
    sys.exit(SKIP)


def start(argv, cwd, term="xterm-256color"):
    """A session: the child's pid, the pty master, a pyte screen and a log."""
    pid, fd = pty.fork()
    if pid == 0:
        # The size an 80 x 25 PC screen needs, before the program looks.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        os.chdir(cwd)
        env = dict(os.environ, TERM=term, LC_ALL="C.UTF-8")
        env.pop("COLUMNS", None)
        env.pop("LINES", None)
        try:
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    screen = pyte.Screen(COLS, ROWS)
    return {"pid": pid, "fd": fd, "screen": screen, "stream": pyte.ByteStream(screen),
            "bytes": 0, "status": None, "raw": b""}


def pump(s, timeout):
    """Feeds what the program wrote within `timeout` seconds; False at its end."""
    r, _, _ = select.select([s["fd"]], [], [], timeout)
    if not r:
        return True
    try:
        chunk = os.read(s["fd"], 65536)
    except OSError:
        return False
    if not chunk:
        return False
    s["bytes"] += len(chunk)
    s["raw"] += chunk
    s["stream"].feed(chunk)
    return True


def wait_for(s, predicate, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if predicate(s["screen"]):
            return True
        if not pump(s, 0.05):
            break
    return predicate(s["screen"])


def send(s, data):
    os.write(s["fd"], data)


def finish(s, timeout=20.0):
    """Reads to the end of the program's output; its exit code."""
    end = time.time() + timeout
    while time.time() < end:
        pid, status = os.waitpid(s["pid"], os.WNOHANG)
        if pid:
            s["status"] = os.waitstatus_to_exitcode(status)
            break
        pump(s, 0.05)
    else:
        os.kill(s["pid"], 9)
        os.waitpid(s["pid"], 0)
        check(False, "the program ended within %d s" % timeout)
        return None
    while pump(s, 0.05) and select.select([s["fd"]], [], [], 0)[0]:
        pass
    return s["status"]


def modes_restored(s):
    lflag = termios.tcgetattr(s["fd"])[3]
    return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO) and bool(lflag & termios.ISIG)


def row(screen, n):
    return screen.display[n - 1]


def cursor(screen):
    return (screen.cursor.y + 1, screen.cursor.x + 1)


def cell(screen, r, c):
    return screen.buffer[r - 1][c - 1]


def show(screen):
    for i, line in enumerate(screen.display):
        print("%2d|%s|" % (i + 1, line))
    print("cursor", cursor(screen), "hidden" if screen.cursor.hidden else "shown")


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


CASES = {
    "vexlor-no-settings": case_vexlor_no_settings,
    "vexlor-run": case_vexlor_run,
    "vexconv": case_vexconv,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--term", default="xterm-256color")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vex-e2e-")
    try:
        CASES[args.case](args.bindir, work, args.term)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
