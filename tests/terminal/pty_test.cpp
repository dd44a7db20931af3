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

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/pc.h"
#include "platform/terminal.h"

namespace {

enum class ChildMode { WaitForSignal, EchoKeys };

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
    if (mode == ChildMode::WaitForSignal) {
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

Child StartChild(ChildMode mode, const char* term = "xterm-256color") {
    Child c;
    int fds[2];
    if (pipe(fds) != 0) return c;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    c.Pid = forkpty(&c.Master, nullptr, nullptr, &ws);
    if (c.Pid == 0) {
        close(fds[0]);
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

class SignalRestore : public ::testing::TestWithParam<int> {};

TEST_P(SignalRestore, ModesAndCursorComeBack) {
    int sig = GetParam();
    Child c = StartChild(ChildMode::WaitForSignal);
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    EXPECT_FALSE(Cooked(c.Slave)) << "raw while the program runs";
    ASSERT_TRUE(ReadOutputUntil(c, "ready"));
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

TEST(PseudoTerminal, KeysArriveRawAndDecoded) {
    Child c = StartChild(ChildMode::EchoKeys);
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    ASSERT_TRUE(ReadOutputUntil(c, "ready"));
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

// The terminal's own description decides what its Backspace key sends.
TEST(PseudoTerminal, BackspaceAsTheTerminalDescribesIt) {
    Child c = StartChild(ChildMode::EchoKeys, "vt100");  // kbs=^H
    ASSERT_GT(c.Pid, 0);
    ASSERT_EQ(ReadReport(c), 'r');
    ASSERT_TRUE(ReadOutputUntil(c, "ready"));
    ASSERT_EQ(write(c.Master, "\b", 1), 1);
    EXPECT_EQ(ReadReport(c), 8);
    ASSERT_EQ(write(c.Master, "\x7f", 1), 1);
    EXPECT_EQ(ReadReport(c), 127);
    ASSERT_EQ(write(c.Master, "q", 1), 1);
    EXPECT_EQ(ReadReport(c), 'q');
    Finish(c);
    CloseTerminal(c);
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

}  // namespace
