// The console unit on the emulated screen: window, output, keys, tone, delay.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/host/host.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/bios.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/machine/video.h"
#include "platform/terminal/mirror.h"

namespace {

uint8_t CharAt(int col, int row) {  // 1-based screen position, page 0
    return PeekByte(VideoSegment(), uint16_t(((row - 1) * 80 + (col - 1)) * 2));
}
uint8_t AttrAt(int col, int row) {
    return PeekByte(VideoSegment(), uint16_t(((row - 1) * 80 + (col - 1)) * 2 + 1));
}
std::string RowText(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += char(CharAt(c, row));
    return s;
}
int CursorCol() { return PeekByte(BiosDataSegment, BdaCursorPos) + 1; }
int CursorRow() { return PeekByte(BiosDataSegment, BdaCursorPos + 1) + 1; }

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        PcReset(HostProfile);
        ConsoleInit();
        ConsoleClearKeys();
        ConsoleToneLog().clear();
        ConsoleSetFastDelay(true);
    }
};

TEST_F(Console, InitTakesWholeScreenAndAttributeUnderCursor) {
    PokeByte(VideoSegment(), uint16_t((2 * 80 + 4) * 2 + 1), 0x1E);
    BiosVideoCall(0x0200, 0, 0, 0x0204);  // row 3, column 5
    ConsoleInit();
    EXPECT_EQ(::Console.TextAttr, 0x1E);
    EXPECT_EQ(::Console.TextWindow.Left, 1);
    EXPECT_EQ(::Console.TextWindow.Top, 1);
    EXPECT_EQ(::Console.TextWindow.Right, 80);
    EXPECT_EQ(::Console.TextWindow.Bottom, 25);
}

TEST_F(Console, WriteStaysInsideTheWindowWrapsAndScrolls) {
    ConsoleWindow(10, 5, 14, 7);  // 5 columns, 3 rows
    EXPECT_EQ(CursorCol(), 10);
    EXPECT_EQ(CursorRow(), 5);
    ::Console.TextAttr = 0x4F;
    ConsoleWrite("ABCDEFGHIJKLMNOPQ");  // 17 characters: three full rows and two more
    EXPECT_EQ(RowText(5, 10, 14), "FGHIJ");
    EXPECT_EQ(RowText(6, 10, 14), "KLMNO");
    EXPECT_EQ(RowText(7, 10, 14), "PQ   ");
    EXPECT_EQ(AttrAt(14, 7), 0x4F);  // the blank line scrolled in has ::Console.TextAttr
    EXPECT_EQ(CharAt(9, 5), ' ');    // nothing outside the window
    EXPECT_EQ(CharAt(15, 5), ' ');
    EXPECT_EQ(AttrAt(15, 5), 0x07);
    EXPECT_EQ(ConsoleWhereX(), 3);
    EXPECT_EQ(ConsoleWhereY(), 3);
}

TEST_F(Console, ControlCharactersMoveTheCursor) {
    ConsoleWindow(1, 1, 80, 25);
    ConsoleWrite("abc\b\bX\r\nYZ\rW");
    EXPECT_EQ(RowText(1, 1, 3), "aXc");
    EXPECT_EQ(RowText(2, 1, 2), "WZ");
    EXPECT_EQ(CursorCol(), 2);
    EXPECT_EQ(CursorRow(), 2);
    ConsoleGotoXY(1, 25);
    ConsoleWrite("last\n");  // a line feed on the bottom row scrolls
    EXPECT_EQ(RowText(24, 1, 4), "last");
    EXPECT_EQ(RowText(1, 1, 3), "WZ ");
}

TEST_F(Console, ClrScrClearsOnlyTheWindow) {
    ConsoleWrite(std::string(80 * 3, '#'));
    ConsoleWindow(5, 2, 8, 3);
    ::Console.TextAttr = 0x17;
    ConsoleClrScr();
    EXPECT_EQ(RowText(2, 4, 9), "#    #");
    EXPECT_EQ(AttrAt(5, 2), 0x17);
    EXPECT_EQ(RowText(1, 5, 8), "####");
    EXPECT_EQ(CursorCol(), 5);
    EXPECT_EQ(CursorRow(), 2);
}

TEST_F(Console, ImpossibleWindowsAndPositionsAreIgnored) {
    ConsoleWindow(5, 5, 20, 10);
    ConsoleWindow(30, 5, 20, 10);  // left past right
    ConsoleWindow(1, 1, 81, 25);   // past the screen
    EXPECT_EQ(::Console.TextWindow.Left, 5);
    EXPECT_EQ(::Console.TextWindow.Right, 20);
    ConsoleGotoXY(3, 2);
    ConsoleGotoXY(17, 1);  // column 21 is outside
    ConsoleGotoXY(0, 1);
    EXPECT_EQ(CursorCol(), 7);
    EXPECT_EQ(CursorRow(), 6);
}

TEST_F(Console, QueuedKeysComeFirstAndInOrder) {
    ConsoleQueueKeys(std::string("a\0H\r", 4));
    EXPECT_TRUE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 'a');
    EXPECT_EQ(ConsoleReadKey(), 0);
    EXPECT_EQ(ConsoleReadKey(), 72);
    EXPECT_EQ(ConsoleReadKey(), 13);
}

// Keys from a script on the standard input: sequences decoded, the scan
// code handed out on the call after the 0, and Esc once the script ends.
TEST_F(Console, KeyScriptOnStandardInput) {
    if (fcntl(0, F_GETFD) < 0) open("/dev/null", O_RDONLY);  // run with no standard input at all
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int savedStdin = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    const std::string script = "x\x1b[A\x1b[1;5Cy\n\x1bn";
    ASSERT_EQ(write(fds[1], script.data(), script.size()), ssize_t(script.size()));
    close(fds[1]);
    ConsoleResetInput();
    std::string got;
    for (int i = 0; i < 11; ++i) got += char(ConsoleReadKey());
    EXPECT_EQ(got, std::string("x\0H\0ty\r\x1bn\x1b\x1b", 11));
    EXPECT_FALSE(ConsoleKeyPressed());
    dup2(savedStdin, 0);
    close(savedStdin);
    ConsoleResetInput();
}

TEST_F(Console, ToneLogAndDelays) {
    uint32_t before = ConsoleDelayTotal();
    ConsoleSound(1600);
    ConsoleDelay(30);
    ConsoleSound(1300);
    ConsoleDelay(30);
    ConsoleNoSound();
    EXPECT_EQ(ConsoleToneLog(), (std::vector<uint16_t>{1600, 1300, 0}));
    EXPECT_EQ(ConsoleDelayTotal() - before, 60u);

    ConsoleSetFastDelay(false);
    auto start = std::chrono::steady_clock::now();
    ConsoleDelay(40);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 40);
}

// A delay waits, and the tone's clock is read, through the host-call table,
// so that a test can stand in for the host's clock.
TEST_F(Console, DelaysAndTheToneClockGoThroughTheHostTable) {
    static std::vector<uint32_t> slept;
    static int clockReads;
    slept.clear();
    clockReads = 0;
    const DosHostCalls saved = DosHost;
    DosHost.SleepMs = [](uint32_t ms) { slept.push_back(ms); return 0; };
    DosHost.MonotonicMs = [] { ++clockReads; return int64_t(0); };
    ConsoleSetFastDelay(false);
    ConsoleDelay(40);
    ConsoleSound(1600);
    ConsoleNoSound();
    DosHost = saved;
    EXPECT_EQ(slept, std::vector<uint32_t>{40});
    EXPECT_GT(clockReads, 0);
}

// The terminal bell rings when a tone starts after more than 100 ms of
// silence: once per beep, not once per pitch.
TEST_F(Console, OneBellPerBeep) {
    struct Step {
        uint16_t Hz;  // 0: the tone stops
        uint32_t ThenMs;
    };
    const struct {
        const char* What;
        std::vector<Step> Steps;
        long Bells;
    } cases[] = {
        {"one tone", {{1600, 30}, {0, 0}}, 1},
        {"pitch changes while sounding", {{1600, 30}, {1300, 30}, {1000, 20}, {0, 0}}, 1},
        {"a tone again at once", {{1600, 30}, {0, 0}, {1300, 30}, {0, 0}}, 1},
        {"a tone again 20 ms later", {{1600, 30}, {0, 20}, {1600, 30}, {0, 0}}, 1},
        {"a tone again after a pause", {{1600, 30}, {0, 300}, {1300, 30}, {0, 0}}, 2},
        {"two pauses", {{1600, 30}, {0, 300}, {1300, 30}, {0, 300}, {1000, 20}, {0, 0}}, 3},
        {"silence only", {{0, 30}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        TerminalAttachForTests(fds[1], TerminalCaps{});
        ConsoleDelay(300);  // well after any earlier sound
        for (const Step& step : c.Steps) {
            if (step.Hz != 0) ConsoleSound(step.Hz); else ConsoleNoSound();
            ConsoleDelay(step.ThenMs);
        }
        TerminalStop();
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        close(fds[0]);
        close(fds[1]);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), c.Bells);
    }
}

}  // namespace
