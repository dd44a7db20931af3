// The terminal's host calls failing through DosHost: each failure is
// handled as the terminal itself failing would be, never a crash.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/host/host.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/terminal/input.h"
#include "platform/terminal/mirror.h"

namespace {

// Swaps single entries of the DosHost table for functions that fail on demand and checks what the
// terminal code then does. The fixture opens a pseudo-terminal: the mirror is attached to the
// slave end, while the test types and reads output at the master end. The failing functions share
// Fails and its counters, and hand a call that may succeed to DosHostDefault. The table is global,
// so TearDown puts the defaults back for the next test.
int Calls = 0;       // of the call made to fail
int FailFirst = 0;   // how many of its calls fail (a large number: all)
int FailErrno = EIO;

// With FailFirst at 1, the first call makes Calls 1 and fails, the second makes it 2 and goes
// through. Successful calls are counted too, so a test can compare Calls before and after to show
// that no further call was made.
bool Fails() {
    ++Calls;
    if (Calls > FailFirst) return false;
    errno = FailErrno;
    return true;
}

int64_t FailingWrite(int handle, const void* buffer, size_t count) {
    return Fails() ? -1 : DosHostDefault.Write(handle, buffer, count);
}
int FailingPoll(int handle, int timeoutMs, uint64_t mask) {
    return Fails() ? -1 : DosHostDefault.PollInputMasked(handle, timeoutMs, mask);
}
int FailingGetModes(int handle, TtyModes* modes) {
    return Fails() ? -1 : DosHostDefault.TtyGetModes(handle, modes);
}
int FailingWindowSize(int handle, int* rows, int* cols) {
    return Fails() ? -1 : DosHostDefault.TtyWindowSize(handle, rows, cols);
}
int RawCalls = 0;
int CountingSetRaw(int handle, const TtyModes* from, TtyModes* raw) {
    ++RawCalls;
    return DosHostDefault.TtySetRaw(handle, from, raw);
}

// The mirror on the far side of a pseudo-terminal of 100 x 30.
class TerminalHostFault : public ::testing::Test {
protected:
    int Master = -1;
    int Slave = -1;

    void SetUp() override {
        PcReset(HostProfile);
        Calls = 0;
        // More calls than a test makes, so all of them fail unless the test lowers it.
        FailFirst = 1 << 30;
        FailErrno = EIO;
        RawCalls = 0;
        Master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(Master, 0);
        ASSERT_EQ(grantpt(Master), 0);
        ASSERT_EQ(unlockpt(Master), 0);
        Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
        ASSERT_GE(Slave, 0);
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        ASSERT_EQ(ioctl(Master, TIOCSWINSZ, &ws), 0);
        // Lets Sent read until nothing is left instead of waiting for more output.
        fcntl(Master, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        // Stops the terminal while its handle is still open; the two ends are closed last.
        TerminalStop();
        DosHost = DosHostDefault;
        close(Slave);
        close(Master);
    }
    void Attach(const TerminalCaps& caps = TerminalCaps{}) { TerminalAttachForTests(Slave, caps); }
    std::string Sent() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = read(Master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
        return out;
    }
};

TEST_F(TerminalHostFault, AWriteThatFailsDropsTheScreenAndWritesNoMore) {
    Attach();
    DosHost.Write = FailingWrite;
    TerminalRefresh();
    EXPECT_FALSE(TerminalActive());
    int calls = Calls;
    TerminalRefresh();
    TerminalBell();
    EXPECT_EQ(Calls, calls);
    DosHost = DosHostDefault;
    // The failing function passed nothing on, so an empty result also shows that no output went
    // round DosHost.Write.
    EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalHostFault, AWaitForKeysThatFailsEndsTheInputButAnInterruptedOneWaitsAgain) {
    const struct {
        int Errno;
        int Byte;  // what TerminalReadByte gives for the 'k' waiting
    } cases[] = {{EIO, -1}, {EINTR, 'k'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Errno);
        Attach();
        ASSERT_EQ(write(Master, "k", 1), 1);
        Calls = 0;
        // Only the first wait fails. After EINTR the second one succeeds and 'k' is read; after
        // EIO the input ends although the byte is there.
        FailFirst = 1;
        FailErrno = c.Errno;
        DosHost.PollInputMasked = FailingPoll;
        EXPECT_EQ(TerminalReadByte(1000), c.Byte);
        // An ended input stays ended, without waiting again.
        int calls = Calls;
        if (c.Byte < 0) {
            EXPECT_EQ(TerminalReadByte(1000), -1);
            EXPECT_EQ(Calls, calls);
        }
        DosHost = DosHostDefault;
        TerminalStop();
        // Empties the master end, so that output of this round is not left for the next.
        Sent();
    }
}

TEST_F(TerminalHostFault, ModesThatCannotBeReadLeaveTheTerminalsModesAlone) {
    DosHost.TtyGetModes = FailingGetModes;
    DosHost.TtySetRaw = CountingSetRaw;
    Attach();
    TerminalLineChars keys = TerminalLineCharacters();
    // The values used when the modes cannot be read are Ctrl-C, Ctrl-D, Ctrl-Z and Ctrl-U, each
    // numbered by its letter's place in the alphabet.
    EXPECT_EQ(keys.Interrupt, 3);
    EXPECT_EQ(keys.EndOfInput, 4);
    EXPECT_EQ(keys.Suspend, 26);
    EXPECT_EQ(keys.Kill, 21);
    // Keys still come, in the terminal's own modes: a line at a time.
    ASSERT_EQ(write(Master, "x\n", 2), 2);
    EXPECT_EQ(TerminalReadByte(1000), 'x');
    EXPECT_EQ(RawCalls, 0);
}

TEST_F(TerminalHostFault, ASizeThatCannotBeReadIsTakenFromTheCapabilities) {
    DosHost.TtyWindowSize = FailingWindowSize;
    TerminalCaps caps;
    caps.Rows = 10;
    caps.Cols = 20;
    Attach(caps);
    TerminalReadingKeys();
    TerminalRefresh();
    std::string sent = Sent();
    // The pseudo-terminal itself is 100 x 30, so a message with 20 x 10 must have taken its
    // numbers from caps.
    EXPECT_NE(sent.find("one is 20 x 10."), std::string::npos) << sent;
}

}  // namespace
