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

ROWS, COLS = 25, 80
DOWN, ENTER, ESC = b"\x1b[B", b"\r", b"\x1b"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


class Session:
    """The program on a pseudo-terminal of 80 x 25, seen through pyte."""

    def __init__(self, program, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.chdir(cwd)
            # An 8-colour terminal shows the bright colours as bold, which pyte keeps apart.
            env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
            env.pop("COLUMNS", None)
            env.pop("LINES", None)
            try:
                os.execve(program, [program], env)
            finally:
                os._exit(127)
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""

    def pump(self, timeout):
        """Takes in what came within `timeout` seconds; False once the program is gone."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return True
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return False
        self.raw += chunk
        self.stream.feed(chunk)
        return bool(chunk)

    def wait_for(self, what, predicate, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end and not predicate():
            if not self.pump(0.05):
                break
        if not check(predicate(), what):
            self.show()
            return False
        return True

    def send(self, data, pause=0.0):
        os.write(self.fd, data)
        if pause:
            # A lone Esc is told from the start of a key sequence by the pause after it.
            time.sleep(pause)

    def finish(self, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while self.pump(0.05) and select.select([self.fd], [], [], 0)[0]:
                    pass
                return os.waitstatus_to_exitcode(status)
            self.pump(0.05)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        check(False, "the program ended within %d s" % timeout)
        return None

    def row(self, n):
        return self.screen.display[n - 1]

    def text(self, r, c, n):
        return self.row(r)[c - 1:c - 1 + n]

    def cell(self, r, c):
        return self.screen.buffer[r - 1][c - 1]

    def cursor(self):
        return (self.screen.cursor.y + 1, self.screen.cursor.x + 1)

    def modes_restored(self):
        lflag = termios.tcgetattr(self.fd)[3]
        return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)

    def show(self):
        for i, line in enumerate(self.screen.display):
            print("%2d|%s|" % (i + 1, line))
        print("cursor", self.cursor(), "hidden" if self.screen.cursor.hidden else "shown")


def area_file(work, names):
    with open(os.path.join(work, "MSGINFO.SYS"), "wb") as f:
        for name in names:
            record = b"\0\0\0" + bytes([len(name)]) + name.encode("ascii")
            f.write(record + b"\0" * (101 - len(record)))


def settings(work):
    try:
        data = open(os.path.join(work, "VEXLOR11.CFG"), "rb").read()
    except OSError:
        return None
    return [struct.unpack("<HHBh", data[i:i + 7]) for i in range(0, len(data) - 6, 7)]


def colours(s, r, c):
    """Foreground, background, and whether the foreground is bright."""
    cell = s.cell(r, c)
    return (cell.fg, cell.bg, cell.bold)


def case_first_run(program, work):
    area_file(work, ["General", "Sysop", "Files"])
    s = Session(program, work)

    # No settings file: the defaults dialog over the main window.
    if not s.wait_for("the defaults dialog opens", lambda: "I need to know the default settings" in s.row(4)):
        return
    check(s.text(1, 2, 38) == "Vexlor - Corvane Message Deletion v1.1", "title row: %r" % s.row(1))
    check(colours(s, 1, 60) == ("black", "white", False), "title row black on light grey: %s" % (colours(s, 1, 60),))
    check(s.text(2, 52, 27) == " Vexlor Configuration Info ", "main window title: %r" % s.row(2))
    check(s.text(3, 22, 1) == "\u2554" and s.text(3, 60, 1) == "\u2557", "double frame of the dialog: %r" % s.row(3))
    check(s.text(3, 24, 10) == " Defaults ", "dialog title: %r" % s.row(3))
    check(s.text(9, 27, 14) == "Public    : 30", "public label: %r" % s.row(9))
    check(colours(s, 9, 39) == ("black", "white", True), "answer field dark grey on light grey while edited: %s"
          % (colours(s, 9, 39),))
    check(s.cursor() == (9, 39), "cursor on the public answer: %s" % (s.cursor(),))

    s.send(b"45" + ENTER)
    s.wait_for("private question", lambda: s.text(10, 27, 14) == "Private   : 45")
    check(colours(s, 9, 39) == ("black", "blue", False), "a finished answer black on blue: %s" % (colours(s, 9, 39),))
    s.send(ENTER)
    s.wait_for("maximum question", lambda: s.text(11, 27, 15) == "Max. Msgs : 100")
    s.send(ENTER)
    s.wait_for("last question", lambda: "Delete received private mail?" in s.row(12))
    s.send(b"y")

    # The browser on area 1 with the answers.
    if not s.wait_for("browser on area 1", lambda: s.text(4, 3, 18) == "Area #1 -- General" and
                      "I need" not in s.row(4)):
        return
    # The values stand right behind the colons.
    check(s.text(6, 3, 15) == "Public     :45 ", "public days: %r" % s.row(6))
    check(s.text(7, 3, 15) == "Private    :45 ", "private days: %r" % s.row(7))
    check(s.text(6, 39, 16) == "Max. msgs. :100 ", "maximum: %r" % s.row(6))
    check(s.text(7, 39, 14) == "Recv. prv. :Y ", "received private: %r" % s.row(7))
    check(s.text(17, 3, 62) == "AREAS: \u2193-Next  \u2191-Prev  Home-First  End-Last  \u25c4\u2518-Edit  Esc-Quit",
          "AREAS key line: %r" % s.row(17))
    check(s.text(11, 13, 19) == "Use the cursor keys", "browser help: %r" % s.row(11))
    check("Contributions" in s.row(19), "contributions divider: %r" % s.row(19))
    check(s.screen.cursor.hidden, "cursor hidden while browsing")

    # A key without a meaning in the browser rings the bell.
    before = len(s.raw)
    s.send(b"x")
    s.wait_for("a refused key rings the bell", lambda: b"\x07" in s.raw[before:], timeout=3.0)

    # An edit accepted: 75 public days for area 1.
    s.send(ENTER)
    if not s.wait_for("the edit form", lambda: s.text(17, 3, 7) == "FIELDS:"):
        return
    check(s.text(11, 13, 53).startswith("Here you are expected to enter the number of days to"),
          "public help: %r" % s.row(11))
    check(colours(s, 6, 15) == ("blue", "white", True), "field being edited in 79h: %s" % (colours(s, 6, 15),))
    check(not s.screen.cursor.hidden and s.cursor() == (6, 15), "cursor shown on the field: %s" % (s.cursor(),))
    s.send(b"7" + ENTER + ENTER + ENTER + ENTER)
    if not s.wait_for("the Accept prompt", lambda: s.text(17, 3, 21) == "Accept changes? [y/N]"):
        return
    s.send(b"y")
    s.wait_for("back in the browser", lambda: s.text(17, 3, 6) == "AREAS:" and s.text(6, 15, 2) == "75")

    # An edit refused at the prompt: area 2 keeps 45.
    s.send(DOWN)
    s.wait_for("area 2", lambda: s.text(4, 3, 16) == "Area #2 -- Sysop")
    s.send(ENTER + b"12" + ENTER + ENTER + ENTER + ENTER)
    s.wait_for("the Accept prompt again", lambda: s.text(17, 3, 21) == "Accept changes? [y/N]")
    s.send(b"n")
    s.wait_for("the refused edit is not kept", lambda: s.text(17, 3, 6) == "AREAS:" and s.text(6, 15, 4) == "45  ")

    s.send(ESC, pause=0.2)
    code = s.finish()
    check(code == 0, "exit code 0 (got %s)" % code)
    check(all(line.strip() == "" for line in s.screen.display), "the screen is left blank")
    check(s.cursor() == (1, 1), "cursor in the top-left corner: %s" % (s.cursor(),))
    check(not s.screen.cursor.hidden, "cursor visible at the end")
    check(s.modes_restored(), "terminal modes restored")
    saved = settings(work)
    check(saved == [(75, 45, 1, 100), (45, 45, 1, 100), (45, 45, 1, 100)], "settings saved: %s" % saved)
    check(not os.path.exists(os.path.join(work, "VEXLOR11.$$$")), "no temporary file left")


def case_missing_areas(program, work):
    s = Session(program, work)
    code = s.finish()
    check(code == 5, "exit code 5 without MSGINFO.SYS (got %s)" % code)
    check(s.row(1).rstrip() == "Couldn't find MSGINFO.SYS!!", "message on the top row: %r" % s.row(1))
    check(all(line.strip() == "" for line in s.screen.display[1:]), "the rest of the screen is blank")
    check(not s.screen.cursor.hidden, "cursor visible")
    check(s.modes_restored(), "terminal modes restored")
    check(settings(work) is None, "no settings file written")


CASES = {"first-run": case_first_run, "missing-areas": case_missing_areas}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        print("SKIP: %s is not built" % args.program)
        return 77
    work = tempfile.mkdtemp(prefix="vexset-e2e-")
    try:
        CASES[args.case](os.path.abspath(args.program), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
