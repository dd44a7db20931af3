"""A built program on a pseudo-terminal of 80 x 25, read through a terminal
emulator (pyte), for the end-to-end scripts.

A session is a plain dict: pid, fd (the pty master), screen, stream, bytes,
raw (everything the program wrote) and status (its exit code once ended).
Checks collect into `failures`; `run` turns them into the exit code.
Importing this without pyte ends the script with 77, the skip code.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

SKIP = 77

try:
    import pyte
except ImportError:
    print("SKIP: python3-pyte is not installed")
    sys.exit(SKIP)

ROWS, COLS = 25, 80
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def skip(why):
    print("SKIP:", why)
    sys.exit(SKIP)


def require_program(path):
    if not os.access(path, os.X_OK):
        skip("%s is not built" % path)
    return os.path.abspath(path)


def start(argv, cwd, term="xterm-256color", job=False, escdelay="50"):
    """A session: the child's pid, the pty master, a pyte screen and a log.

    With job=True the program runs as a shell's job: in a process group of
    its own in the terminal's foreground, under a parent that waits for it,
    so that SIGTSTP stops it (the kernel does not stop an orphaned group,
    such as a session leader's). "job" is the program's pid either way; the
    exit code of a job killed by signal n is 128 + n, as a shell gives it."""
    rd, wr = os.pipe()
    pid, fd = pty.fork()
    if pid == 0:
        # The size an 80 x 25 PC screen needs, before the program looks.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        os.chdir(cwd)
        # The tests pause 0.2 s after a lone Esc: a shorter wait than the
        # default keeps that pause well past it (tests/terminal covers the
        # default); escdelay=None leaves the default wait.
        env = dict(os.environ, TERM=term, LC_ALL="C.UTF-8", ESCDELAY=escdelay or "")
        env.pop("COLUMNS", None)
        env.pop("LINES", None)
        os.close(rd)
        try:
            if job:
                child = os.fork()
                if child:
                    os.close(wr)
                    status = os.waitpid(child, 0)[1]
                    code = os.waitstatus_to_exitcode(status)
                    os._exit(code if code >= 0 else 128 - code)
                os.setpgid(0, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                os.tcsetpgrp(0, os.getpgrp())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            os.write(wr, b"%d\n" % os.getpid())
            os.close(wr)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    os.close(wr)
    program = int(os.read(rd, 32).split()[0])
    os.close(rd)
    screen = pyte.Screen(COLS, ROWS)
    return {"pid": pid, "fd": fd, "screen": screen, "stream": pyte.ByteStream(screen),
            "bytes": 0, "status": None, "raw": b"", "job": program}


def process_state(pid):
    """The letter of /proc/PID/stat: R, S, T (stopped), Z, ..."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return "?"


def wait_state(s, state, timeout=5.0):
    """Whether the program reached `state` within `timeout`, reading its output meanwhile."""
    end = time.time() + timeout
    while time.time() < end:
        if process_state(s["job"]) == state:
            return True
        pump(s, 0.02)
    return False


def cooked(s):
    """The terminal echoes and edits lines (the modes a shell leaves it in)."""
    lflag = termios.tcgetattr(s["fd"])[3]
    return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)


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
    """Whether predicate(screen) came true within `timeout` seconds."""
    end = time.time() + timeout
    while time.time() < end:
        if predicate(s["screen"]):
            return True
        if not pump(s, 0.05):
            break
    return predicate(s["screen"])


def expect(s, what, predicate, timeout=10.0):
    """wait_for as a check; shows the screen when it fails."""
    if not check(wait_for(s, predicate, timeout), what):
        show(s["screen"])
        return False
    return True


def send(s, data, pause=0.0):
    os.write(s["fd"], data)
    if pause:
        # A lone Esc is told from the start of a key sequence by the pause after it.
        time.sleep(pause)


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


def modes_restored(s, isig=True):
    """Canonical input and echo back on; signal keys too unless isig is False."""
    lflag = termios.tcgetattr(s["fd"])[3]
    restored = bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)
    return restored and (not isig or bool(lflag & termios.ISIG))


def row(screen, n):
    return screen.display[n - 1]


def text(screen, r, c, n):
    return row(screen, r)[c - 1:c - 1 + n]


def cursor(screen):
    return (screen.cursor.y + 1, screen.cursor.x + 1)


def cell(screen, r, c):
    return screen.buffer[r - 1][c - 1]


def show(screen):
    for i, line in enumerate(screen.display):
        print("%2d|%s|" % (i + 1, line))
    print("cursor", cursor(screen), "hidden" if screen.cursor.hidden else "shown")


def settings(work):
    """The records of VEXLOR11.CFG as (public, private, received, maximum); None without the file."""
    try:
        with open(os.path.join(work, "VEXLOR11.CFG"), "rb") as f:
            data = f.read()
    except OSError:
        return None
    return [struct.unpack_from("<HHBh", data, i) for i in range(0, len(data) - 6, 7)]


def run(prefix, case):
    """Runs case(work) in a fresh temporary folder; the script's exit code."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        case(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("passed")
    return 0
