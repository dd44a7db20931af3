// The steps others register run once each, in the order registered: at
// every way out through the DOS exit, or in a fatal signal's handler. Each
// case runs in a child, since the tables live as long as the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/cleanup/cleanup.h"
#include "platform/dos/dos_errors.h"
#include "platform/host/host.h"
#include "platform/terminal/signals.h"

namespace {

int Told = -1;  // the pipe each step writes its letter to

template <int N>
void Step() {
    char letter = char('a' + N);
    if (write(Told, &letter, 1) != 1) _exit(90);
}

struct Ending {
    std::string Steps;  // the letters of the steps that ran, in order
    int Code = -1;      // exit code, or -1
    int Signal = 0;     // the signal it died of, or 0
};

// Runs `body` in a child and tells what its steps wrote and how it ended.
template <typename Body>
Ending InChildTold(Body body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Told = fds[1];
        body();
        _exit(99);  // the body was to end the child
    }
    close(fds[1]);
    Ending e;
    char buf[64];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) e.Steps.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) e.Code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.Signal = WTERMSIG(status);
    return e;
}

TEST(Cleanup, TheDosExitRunsItsStepsOnceInOrderAndNotTheSignals) {
    Ending e = InChildTold([] {
        CleanupAtExit(Step<0>);
        CleanupAtFatalSignal(Step<1>);
        CleanupAtExit(Step<2>);
        if (!CleanupAtExit(Step<0>)) _exit(91);  // again: kept once
        DosExit(4);
    });
    EXPECT_EQ(e.Steps, "ac");
    EXPECT_EQ(e.Code, 4);
}

// The handler runs the signal's steps, then the program dies of the signal
// itself, as a parent must see it.
TEST(Cleanup, AFatalSignalRunsItsStepsOnceInOrderAndNotTheExits) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Ending e = InChildTold([sig] {
            CleanupAtFatalSignal(Step<1>);
            CleanupAtExit(Step<0>);
            CleanupAtFatalSignal(Step<2>);
            CleanupAtFatalSignal(Step<1>);
            SignalsInstall();
            DosHost.RaiseSignal(sig);
        });
        EXPECT_EQ(e.Steps, "bc");
        EXPECT_EQ(e.Signal, sig);
    }
}

// The table is fixed: a step past its room is refused and never runs; those
// in it all do.
TEST(Cleanup, AFullTableRefusesTheNextStep) {
    Ending e = InChildTold([] {
        bool kept = CleanupAtExit(Step<0>) && CleanupAtExit(Step<1>) && CleanupAtExit(Step<2>) &&
                    CleanupAtExit(Step<3>) && CleanupAtExit(Step<4>) && CleanupAtExit(Step<5>) &&
                    CleanupAtExit(Step<6>) && CleanupAtExit(Step<7>);
        if (!kept) _exit(92);
        if (CleanupAtExit(Step<8>)) _exit(93);
        if (!CleanupAtExit(Step<3>)) _exit(94);  // one already in stays welcome
        CleanupRunExit();
        _exit(0);
    });
    EXPECT_EQ(e.Steps, "abcdefgh");
    EXPECT_EQ(e.Code, 0);
}

}  // namespace
