// The mirror on a real pseudo-terminal, in a child process whose
// controlling terminal it is: raw keys, modes restored on every way out,
// a resize repainting the screen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/mirror.h"

namespace {

// WaitForSignal reads no key, as the deletion run; ReadKeyThenWait reads one
// key first, as the editor does; EchoKeys reports every key.
enum class ChildMode { WaitForSignal, ReadKeyThenWait, EchoKeys };

struct Child {
    pid_t Pid = -1;
    int Master = -1;
    int Slave = -1;    // kept open here so the terminal's modes can be read after the child ends
    int Report = -1;   // what the child says back
    std::string Output;
};

[[noreturn]] void RunChild(ChildMode mode, int report, const char* term) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the crash case needs no core file
    setenv("TERM", term, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    PcReset(HostProfile);
    TerminalStart();
    if (!TerminalActive() && std::string(term) != "dumb") _exit(3);
    ConsoleInit();
    ConsoleSetFastDelay(true);
    ConsoleWrite("ready");
    TerminalRefresh();
    if (write(report, "r", 1) != 1) _exit(4);  // the terminal is set up
    if (mode == ChildMode::ReadKeyThenWait) {
        uint8_t key = ConsoleReadKey();
        if (write(report, &key, 1) != 1) _exit(4);
    }
    if (mode != ChildMode::EchoKeys) {
        for (;;) pause();
    }
    for (;;) {
        uint8_t key = ConsoleReadKey();
        if (write(report, &key, 1) != 1) _exit(4);
        if (key == 'q') break;
    }
    TerminalStop();
    _exit(0);
}

// With `jobControl` the program runs as a job of a shell would: in a
// process group of its own in the foreground of the terminal, so that
// SIGTSTP stops it (a session leader's group would be orphaned, and the
// kernel does not stop those). Its pid is then the first report.
// `erase` >= 0 sets the terminal's erase character first (stty erase).
Child StartChild(ChildMode mode, const char* term = "xterm-256color", bool jobControl = false, int erase = -1) {
    Child c;
    int fds[2];
    if (pipe(fds) != 0) return c;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    c.Pid = forkpty(&c.Master, nullptr, nullptr, &ws);
    if (c.Pid == 0) {
        close(fds[0]);
        if (erase >= 0) {
            termios t{};
            tcgetattr(0, &t);
            t.c_cc[VERASE] = cc_t(erase);
            tcsetattr(0, TCSANOW, &t);
        }
        if (jobControl) {
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(0, getpgrp());
                signal(SIGTTOU, SIG_DFL);
                pid_t self = getpid();
                if (write(fds[1], &self, sizeof self) != ssize_t(sizeof self)) _exit(4);
                RunChild(mode, fds[1], term);
            }
            // The "shell": waits for the job to end, through its stops.
            int status = 0;
            while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        RunChild(mode, fds[1], term);
    }
    close(fds[1]);
    c.Report = fds[0];
    if (c.Pid > 0) c.Slave = open(ptsname(c.Master), O_RDWR | O_NOCTTY);
    return c;
}

// Reads what the child sent to its terminal for a while; true when `want` came.
bool ReadOutputUntil(Child& c, const std::string& want, int timeoutMs = 3000, size_t from = 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (c.Output.find(want, from) == std::string::npos) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{c.Master, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = read(c.Master, buf, sizeof buf);
        if (n <= 0) return c.Output.find(want, from) != std::string::npos;
        c.Output.append(buf, size_t(n));
    }
    return true;
}

int ReadReport(Child& c, int timeoutMs = 3000) {
    // Keep the terminal's output flowing while waiting.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p[2] = {{c.Report, POLLIN, 0}, {c.Master, POLLIN, 0}};
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return -1;
        if (poll(p, 2, left) <= 0) continue;
        if (p[1].revents & POLLIN) {
            char buf[4096];
            ssize_t n = read(c.Master, buf, sizeof buf);
            if (n > 0) c.Output.append(buf, size_t(n));
        }
        if (p[0].revents & (POLLIN | POLLHUP)) {
            uint8_t b = 0;
            return read(c.Report, &b, 1) == 1 ? b : -1;
        }
    }
}

int Finish(Child& c) {
    int status = 0;
    ReadOutputUntil(c, "\x01never", 200);  // drain what is left
    waitpid(c.Pid, &status, 0);
    close(c.Report);
    return status;
}

void CloseTerminal(Child& c) {
    close(c.Master);
    close(c.Slave);
}

bool Cooked(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
}

// The terminal goes raw when the child first asks for a key, a moment after
// it drew "ready": a key sent before that would meet the terminal's own line
// editing and signals.
bool WaitUntilRaw(int fd, int timeoutMs = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Cooked(fd)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A program that has read a key, stopped by a signal: modes and cursor back.
class SignalRestore : public ::testing::TestWithParam<int> {};

TEST_P(SignalRestore, ModesAndCursorComeBack) {
    int sig = GetParam();
    Child c = StartChild(ChildMode::ReadKeyThenWait);
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    ASSERT_TRUE(ReadOutputUntil(c, "ready"));
    ASSERT_EQ(write(c.Master, "k", 1), 1);
    ASSERT_EQ(ReadReport(c), 'k');
    EXPECT_FALSE(Cooked(c.Slave)) << "raw once keys are read";
    kill(c.Pid, sig);
    int status = Finish(c);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the signal still ends the program";
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_TRUE(Cooked(c.Slave)) << "modes restored";
    size_t reset = c.Output.rfind("\033[0m");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_NE(c.Output.find("\033[?25h", reset), std::string::npos) << "cursor shown again";
    CloseTerminal(c);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalRestore, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGSEGV),
                         [](const ::testing::TestParamInfo<int>& param) {
                             switch (param.param) {
                             case SIGINT: return std::string("Interrupt");
                             case SIGTERM: return std::string("Terminate");
                             case SIGHUP: return std::string("HangUp");
                             default: return std::string("Crash");
                             }
                         });

// A program that reads no keys leaves the terminal's modes alone: Ctrl-C
// reaches it as SIGINT, and even a kill that cannot be caught leaves a
// terminal that echoes and edits lines.
TEST(PseudoTerminal, AProgramThatReadsNoKeysKeepsTheTerminalsModes) {
    const struct {
        const char* Name;
        const char* Send;  // typed on the terminal, or nothing
        int Signal;        // sent, or 0
        int Ends;          // the signal the program ends by
    } cases[] = {
        {"Ctrl-C typed", "\x03", 0, SIGINT},
        {"killed", nullptr, SIGKILL, SIGKILL},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        Child c = StartChild(ChildMode::WaitForSignal);
        ASSERT_GT(c.Pid, 0);
        ASSERT_EQ(ReadReport(c), 'r');
        ASSERT_TRUE(ReadOutputUntil(c, "ready"));
        EXPECT_TRUE(Cooked(c.Slave)) << "modes untouched while the program runs";
        if (t.Send) {
            ASSERT_EQ(write(c.Master, t.Send, 1), 1);
        }
        if (t.Signal) kill(c.Pid, t.Signal);
        int status = Finish(c);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == t.Ends) << status;
        EXPECT_TRUE(Cooked(c.Slave)) << "echo and line editing as before";
        CloseTerminal(c);
    }
}

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

bool WaitForState(pid_t pid, char state) {
    for (int i = 0; i < 300; ++i) {
        if (ProcessState(pid) == state) return true;
        usleep(10000);
    }
    return false;
}

// Ctrl-Z (kill -TSTP) and fg (SIGCONT), and a stop that cannot be caught:
// while stopped the terminal has its own modes and cursor; continued, the
// program takes raw mode again and repaints the whole screen.
TEST(PseudoTerminal, StopAndContinueGiveTheTerminalBackAndRepaint) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
        Child c = StartChild(ChildMode::EchoKeys, "xterm-256color", true);
        ASSERT_GT(c.Pid, 0);
        pid_t job = -1;
        ASSERT_EQ(read(c.Report, &job, sizeof job), ssize_t(sizeof job));
        ASSERT_EQ(ReadReport(c), 'r');
        ASSERT_TRUE(ReadOutputUntil(c, "ready"));
        ASSERT_EQ(write(c.Master, "a", 1), 1);
        ASSERT_EQ(ReadReport(c), 'a');
        EXPECT_FALSE(Cooked(c.Slave));
        size_t before = c.Output.size();
        kill(job, stop);
        ASSERT_TRUE(WaitForState(job, 'T')) << "stopped";
        if (stop == SIGTSTP) {
            EXPECT_TRUE(Cooked(c.Slave)) << "the terminal's own modes while stopped";
            EXPECT_TRUE(ReadOutputUntil(c, "\033[?25h", 3000, before)) << "cursor shown while stopped";
        }
        before = c.Output.size();
        kill(job, SIGCONT);
        EXPECT_TRUE(ReadOutputUntil(c, "\033[2J", 3000, before)) << "repainted without a key";
        EXPECT_TRUE(ReadOutputUntil(c, "ready", 3000, before)) << "the whole screen again";
        EXPECT_FALSE(Cooked(c.Slave)) << "raw again";
        ASSERT_EQ(write(c.Master, "q", 1), 1);
        EXPECT_EQ(ReadReport(c), 'q');
        int status = Finish(c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(Cooked(c.Slave));
        CloseTerminal(c);
    }
}

TEST(PseudoTerminal, KeysArriveRawAndDecoded) {
    Child c = StartChild(ChildMode::EchoKeys);
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    ASSERT_TRUE(ReadOutputUntil(c, "ready"));
    ASSERT_TRUE(WaitUntilRaw(c.Slave));
    auto send = [&](const std::string& bytes) {
        ASSERT_EQ(write(c.Master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    };
    send("\x03");  // Ctrl-C: a key, not a signal
    EXPECT_EQ(ReadReport(c), 3);
    send("\r");
    EXPECT_EQ(ReadReport(c), 13);
    send("\x1b[A");
    EXPECT_EQ(ReadReport(c), 0);
    EXPECT_EQ(ReadReport(c), 72);
    auto start = std::chrono::steady_clock::now();
    send("\x1b");
    EXPECT_EQ(ReadReport(c), 27);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 1000) << "a lone Esc must not hang";
    send("\x7f");  // xterm's Backspace
    EXPECT_EQ(ReadReport(c), 8);
    send("q");
    EXPECT_EQ(ReadReport(c), 'q');
    int status = Finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Cooked(c.Slave));
    CloseTerminal(c);
}

// Over ssh the bytes of one key can come apart: a lone Esc waits long
// enough for the rest, and ESCDELAY (milliseconds) sets that wait.
TEST(PseudoTerminal, EscWaitsForTheRestOfAKey) {
    struct {
        const char* EscDelay;  // nullptr: unset, the default wait
        int PauseMs;           // between the Esc and the rest
        std::vector<int> Codes;
    } cases[] = {
        {nullptr, 120, {0, 72}},
        {"400", 250, {0, 72}},
        {"30", 400, {27, '[', 'A'}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string("ESCDELAY ") + (t.EscDelay ? t.EscDelay : "unset") + ", pause " +
                     std::to_string(t.PauseMs));
        if (t.EscDelay) setenv("ESCDELAY", t.EscDelay, 1);
        else unsetenv("ESCDELAY");
        Child c = StartChild(ChildMode::EchoKeys);
        unsetenv("ESCDELAY");
        ASSERT_GT(c.Pid, 0);
        ASSERT_EQ(ReadReport(c), 'r');
        ASSERT_TRUE(ReadOutputUntil(c, "ready"));
        ASSERT_TRUE(WaitUntilRaw(c.Slave));
        ASSERT_EQ(write(c.Master, "\x1b", 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(t.PauseMs));
        ASSERT_EQ(write(c.Master, "[A", 2), 2);
        for (int code : t.Codes) EXPECT_EQ(ReadReport(c), code);
        if (!t.EscDelay) {
            ASSERT_EQ(write(c.Master, "\x1b\x7f", 2), 2);  // Alt+Backspace
            EXPECT_EQ(ReadReport(c), 0);
            EXPECT_EQ(ReadReport(c), 14);
            auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(write(c.Master, "\x1b", 1), 1);
            EXPECT_EQ(ReadReport(c), 27);
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            EXPECT_GE(took.count(), DefaultEscWaitMs) << "a lone Esc is Esc once the wait is over";
            // Esc, and within the wait Esc again, or Down: two keys each.
            for (const char* second : {"\x1b", "\x1b[B"}) {
                ASSERT_EQ(write(c.Master, "\x1b", 1), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ASSERT_EQ(write(c.Master, second, std::strlen(second)), ssize_t(std::strlen(second)));
                EXPECT_EQ(ReadReport(c), 27);
                if (second[1] == 0) {
                    EXPECT_EQ(ReadReport(c), 27);
                } else {
                    EXPECT_EQ(ReadReport(c), 0);
                    EXPECT_EQ(ReadReport(c), 80);
                }
            }
        }
        ASSERT_EQ(write(c.Master, "q", 1), 1);
        EXPECT_EQ(ReadReport(c), 'q');
        Finish(c);
        CloseTerminal(c);
    }
}

// Backspace is what the terminal's description (kbs) and what its erase
// character (stty erase) say; the other of ^H and DEL is Ctrl+Backspace.
TEST(PseudoTerminal, BackspaceAsTheTerminalDescribesIt) {
    const struct {
        const char* Term;
        cc_t Erase;
        int CtrlH, Del;  // what each byte gives
    } cases[] = {
        {"vt100", 127, 8, 8},            // kbs=^H, an emulator whose Backspace sends DEL
        {"vt100", 8, 8, 127},            // kbs=^H, erase ^H
        {"xterm-256color", 127, 127, 8}, // kbs=DEL, erase DEL
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.Term) + " erase " + std::to_string(t.Erase));
        Child c = StartChild(ChildMode::EchoKeys, t.Term, false, t.Erase);
        ASSERT_GT(c.Pid, 0);
        ASSERT_EQ(ReadReport(c), 'r');
        ASSERT_TRUE(ReadOutputUntil(c, "ready"));
        ASSERT_TRUE(WaitUntilRaw(c.Slave));
        ASSERT_EQ(write(c.Master, "\b", 1), 1);
        EXPECT_EQ(ReadReport(c), t.CtrlH);
        ASSERT_EQ(write(c.Master, "\x7f", 1), 1);
        EXPECT_EQ(ReadReport(c), t.Del);
        ASSERT_EQ(write(c.Master, "q", 1), 1);
        EXPECT_EQ(ReadReport(c), 'q');
        Finish(c);
        CloseTerminal(c);
    }
}

// A terminal that cannot place its cursor shows nothing, but keys still work.
TEST(PseudoTerminal, DumbTerminalGetsNoScreenButKeys) {
    Child c = StartChild(ChildMode::EchoKeys, "dumb");
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    ASSERT_EQ(write(c.Master, "\x1b[B", 3), 3);
    EXPECT_EQ(ReadReport(c), 0);
    EXPECT_EQ(ReadReport(c), 80);
    ASSERT_EQ(write(c.Master, "q", 1), 1);
    EXPECT_EQ(ReadReport(c), 'q');
    int status = Finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(c.Output.find("ready"), std::string::npos) << "nothing drawn";
    EXPECT_EQ(c.Output.find('\033'), std::string::npos) << "no escape sequences";
    EXPECT_TRUE(Cooked(c.Slave));
    CloseTerminal(c);
}

TEST(PseudoTerminal, ResizeRepaintsTheScreen) {
    Child c = StartChild(ChildMode::EchoKeys);
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    ASSERT_TRUE(ReadOutputUntil(c, "ready"));
    size_t before = c.Output.size();
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ioctl(c.Master, TIOCSWINSZ, &ws);  // the child waits for a key meanwhile
    ASSERT_TRUE(ReadOutputUntil(c, "\033[2J", 3000, before)) << "repainted without a key";
    EXPECT_TRUE(ReadOutputUntil(c, "ready", 3000, before));
    ASSERT_EQ(write(c.Master, "q", 1), 1);
    EXPECT_EQ(ReadReport(c), 'q');
    Finish(c);
    CloseTerminal(c);
}

// A program reading keys on a terminal smaller than its screen says how
// large the terminal must be, and shows the screen once it is.
TEST(PseudoTerminal, TooSmallATerminalIsToldItsNeededSize) {
    Child c = StartChild(ChildMode::EchoKeys);
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    ASSERT_TRUE(ReadOutputUntil(c, "ready"));
    ASSERT_TRUE(WaitUntilRaw(c.Slave));  // reading keys
    size_t before = c.Output.size();
    winsize small{};
    small.ws_row = 10;
    small.ws_col = 40;
    ioctl(c.Master, TIOCSWINSZ, &small);
    ASSERT_TRUE(ReadOutputUntil(c, "this one is 40 x 10", 3000, before)) << c.Output.substr(before);
    std::string notice = c.Output.substr(before);
    EXPECT_NE(notice.find("The screen needs a terminal of"), std::string::npos) << notice;
    EXPECT_NE(notice.find("80 x 25;"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("ready"), std::string::npos) << "no corner of the screen";
    before = c.Output.size();
    winsize large{};
    large.ws_row = 30;
    large.ws_col = 100;
    ioctl(c.Master, TIOCSWINSZ, &large);
    EXPECT_TRUE(ReadOutputUntil(c, "ready", 3000, before)) << "the screen again once it fits";
    ASSERT_EQ(write(c.Master, "q", 1), 1);
    EXPECT_EQ(ReadReport(c), 'q');
    Finish(c);
    CloseTerminal(c);
}

}  // namespace
