// Run-time errors and exit, the command line, the date, standard output and
// input, and line input on the console.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_errors.h"
#include "platform/console/console_input.h"
#include "platform/dos/dos_output.h"
#include "platform/host/host.h"
#include "tests/support/screen_cells.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/tempdir.h"

namespace {

// EXPECT_EXIT runs each statement in a child and matches its standard error. Where a pattern has
// both ^ and $, it must cover the whole report, so an extra line fails the test. Control and high
// bytes of a name must come out as visible text, such as the four characters \x1B for the byte
// 0x1B.
TEST(DosExitDeathTest, RunTimeErrorReportsOneLineAndExitsWithTheCode) {
    EXPECT_EXIT(RunTimeError(DosFileNotFound, "VEXLOR11.CFG"), ::testing::ExitedWithCode(2),
                "^Runtime error 2: file not found \\(VEXLOR11.CFG\\)\n$");
    // DosCheck given a failing code must end the program with the same kind of report as
    // RunTimeError.
    EXPECT_EXIT(DosCheck(DosDiskWriteError, "MESSAGES.$$$"), ::testing::ExitedWithCode(101),
                "Runtime error 101: disk write error \\(MESSAGES.\\$\\$\\$\\)");
    EXPECT_EXIT(RunTimeError(DosInvalidNumericFormat, ""), ::testing::ExitedWithCode(106),
                "^Runtime error 106: invalid numeric format\n$");
    EXPECT_EXIT(DosExit(5), ::testing::ExitedWithCode(5), "");
    // A name read from a board's file may hold terminal commands.
    EXPECT_EXIT(RunTimeError(DosPathNotFound, "C:\\\x1b]0;x\x07\x9b""2J\x82.PTR"), ::testing::ExitedWithCode(3),
                "^Runtime error 3: path not found \\(C:\\\\\\\\x1B\\]0;x\\\\x07\\\\x9B2J\\\\x82\\.PTR\\)\n"
                "Drive C: is not mapped: set VEXLOR_DRIVE_C to the folder that stands for C:");
    // With the drive mapped the report is the one line.
    setenv("VEXLOR_DRIVE_C", "/nonexistent", 1);
    // The child inherits the variable. It is enough that the drive is mapped: the hint stays away
    // although the path is not found, and the $ after the line end proves it.
    EXPECT_EXIT(RunTimeError(DosPathNotFound, "C:\\X.PTR"), ::testing::ExitedWithCode(3),
                "^Runtime error 3: path not found \\(C:\\\\X\\.PTR\\)\n$");
    // The variable was set in the test program itself, so without this drive C would stay mapped
    // for the tests that follow.
    unsetenv("VEXLOR_DRIVE_C");
}

TEST(DosExitDeathTest, CheckOfSuccessReturns) {
    // Returning is told apart from an exit with code 0 (DosOk).
    EXPECT_EXIT((DosCheck(DosOk, "anything"), std::exit(7)), ::testing::ExitedWithCode(7), "");
}

// The arguments are split again at blanks: "two words" becomes two parameters, the empty argument
// disappears and the tab before "last" is dropped, which leaves four. Asking for number 0 or for
// one past the count gives an empty text.
TEST(DosCommandLine, SplitsTheTailAtBlanks) {
    const char* argv[] = {"vexlor", "s", "two words", "", "\tlast"};
    DosSetCommandLine(5, const_cast<char**>(argv));
    ASSERT_EQ(DosParamCount(), 4);
    EXPECT_EQ(DosParamStr(1), "s");
    EXPECT_EQ(DosParamStr(2), "two");
    EXPECT_EQ(DosParamStr(3), "words");
    EXPECT_EQ(DosParamStr(4), "last");
    EXPECT_EQ(DosParamStr(5), "");
    EXPECT_EQ(DosParamStr(0), "");
    // A count of 1 is the program's name alone, so the parameters set before must be gone.
    DosSetCommandLine(1, const_cast<char**>(argv));
    EXPECT_EQ(DosParamCount(), 0);
}

TEST(DosDate, TestsCanFixTheDate) {
    DosDate fixed{1990, 3, 15, 4};
    DosSetDateForTests(&fixed);
    DosDate d = DosGetDate();
    EXPECT_EQ(d.Year, 1990);
    EXPECT_EQ(d.Month, 3);
    EXPECT_EQ(d.Day, 15);
    // A null pointer brings back the real date; without it later tests would run in 1990. Only
    // ranges can be checked then, since the day of the run is not known.
    DosSetDateForTests(nullptr);
    d = DosGetDate();
    EXPECT_GE(d.Year, 2000);
    EXPECT_GE(d.Month, 1);
    EXPECT_LE(d.Month, 12);
}

// Host writes to fd 1 and reads from fd 0 are caught here.
std::string Written;
// What the replaced host Read hands out. It is global because that replacement is a plain function
// pointer and can capture nothing. The part from InputPos on is what the tested code has not yet
// read.
std::string Input;
size_t InputPos = 0;

// Starts each test with standard input and output treated as files, a reset machine and no waiting
// keys. Tests of the console switch it on themselves. The host-call table and the two switches are
// global, so TearDown puts them back.
struct DosStdio : ::testing::Test {
    void SetUp() override {
        Input.clear();
        InputPos = 0;
        // The table is reset before the replacements go in, as the reset would wipe them out.
        DosHost = DosHostDefault;
        CaptureStdout(Written);
        DosHost.Read = [](int h, void* b, size_t n) -> int64_t {
            if (h != 0) return DosHostDefault.Read(h, b, n);
            // At the end of the text this is 0, which the caller sees as end of file. InputPos
            // must not pass the size of Input, or the unsigned subtraction would wrap, so a test
            // that sets a new Input also sets InputPos to 0.
            size_t k = std::min(n, Input.size() - InputPos);
            std::memcpy(b, Input.data() + InputPos, k);
            InputPos += k;
            return int64_t(k);
        };
        PcReset(HostProfile);
        DosSetStdoutConsole(false);
        DosSetStdinConsole(false);
        ConsoleClearKeys();
    }
    void TearDown() override {
        DosHost = DosHostDefault;
        DosSetStdoutConsole(false);
        DosSetStdinConsole(false);
    }
    // Rows count from 0 here and from 1 in ColourRow. Tests ask for one cell more than the text,
    // so that the blank after it shows nothing else was written there.
    static std::string ScreenRow(int row, int width) { return cells::ColourRow(row + 1, width); }
};

TEST_F(DosStdio, OutputToAFileIsUnchangedWithDosLineEnds) {
    // The line call adds CR LF, while the plain call below leaves its lone line feed as it is. The
    // box-drawing bytes must go out unconverted.
    ASSERT_EQ(DosWriteLineStdout("\xDA\xC4 box"), DosOk);
    ASSERT_EQ(DosWriteStdout("raw\n"), DosOk);
    EXPECT_EQ(Written, "\xDA\xC4 box\r\nraw\n");
    DosHost.Write = [](int, const void*, size_t) -> int64_t { errno = EPIPE; return -1; };
    EXPECT_EQ(DosWriteLineStdout("lost"), DosDiskWriteError);
}

TEST_F(DosStdio, OutputToTheConsoleLandsOnTheScreen) {
    DosSetStdoutConsole(true);
    ASSERT_EQ(DosWriteLineStdout("first"), DosOk);
    ASSERT_EQ(DosWriteStdout("second"), DosOk);
    EXPECT_EQ(Written, "");
    EXPECT_EQ(ScreenRow(0, 6), "first ");
    EXPECT_EQ(ScreenRow(1, 7), "second ");
}

// Blanks and empty lines before the number are skipped, and the rest of its line is dropped: from
// "-42 and more" the value is -42 and the next read finds "next". A $ marks hexadecimal, so $96 is
// 9 * 16 + 6 = 150. A Ctrl-Z ends the input with the value 0 and leaves what follows unread. A
// malformed number still uses up its line.
TEST_F(DosStdio, ReadIntegerFromAFileOrPipe) {
    const struct {
        const char* Text;
        uint16_t Code;
        int32_t Value;
        const char* Rest;  // what the next read finds
    } cases[] = {
        {"150\r\nnext", DosOk, 150, "next"},
        {"  \r\n\r\n\t -42 and more\nnext", DosOk, -42, "next"},
        {"+7", DosOk, 7, ""},
        {"$96\n", DosOk, 150, ""},
        {"-$10\n", DosOk, -16, ""},
        {"2147483647\n", DosOk, 2147483647, ""},
        {"-2147483648\n", DosOk, int32_t(-2147483647 - 1), ""},
        {"", DosOk, 0, ""},
        {"   \r\n\r\n", DosOk, 0, ""},
        {"\x1A" "12\n", DosOk, 0, "12\n"},
        {"2147483648\n", DosInvalidNumericFormat, 0, ""},
        {"12x\nnext", DosInvalidNumericFormat, 0, "next"},
        {"abc\n", DosInvalidNumericFormat, 0, ""},
        {"$\n", DosInvalidNumericFormat, 0, ""},
        {"-\n", DosInvalidNumericFormat, 0, ""},
        {"1.5\n", DosInvalidNumericFormat, 0, ""},
        {"$123456789\n", DosInvalidNumericFormat, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Input = c.Text;
        InputPos = 0;
        // A start value that no case expects, so a read that left the variable alone would show.
        // Failures have to set it to 0.
        int32_t value = 12345;
        IntegerReadInfo info;
        EXPECT_EQ(DosReadInteger(value, &info), c.Code);
        EXPECT_EQ(value, c.Value);
        // Only a well-formed number beyond 32 bits is too large; only a
        // reply without any digit ended the input.
        std::string text = c.Text;
        EXPECT_EQ(info.TooLarge, text == "2147483648\n" || text == "$123456789\n");
        // The text starting with Ctrl-Z does hold digits, but the mark comes before them, so it
        // counts as having none. "abc" has no digit either, but it is a format error, which is why
        // the code must be DosOk as well.
        bool noDigit = text.find_first_of("0123456789") == std::string::npos || text[0] == '\x1A';
        EXPECT_EQ(info.EndedBeforeDigit, c.Code == DosOk && noDigit);
        // Nothing after the line may have been taken, so the reader cannot fetch bytes ahead of
        // the line end.
        EXPECT_EQ(Input.substr(std::min(InputPos, Input.size())), c.Rest);
    }
}

TEST_F(DosStdio, ReadIntegerOnTheConsoleEchoesTheLine) {
    DosSetStdinConsole(true);
    // An empty line, then "19", backspace, "50", an arrow key, Enter.
    ConsoleQueueKeys(std::string("\r19\b50\0K\r", 9));
    int32_t value = 0;
    ASSERT_EQ(DosReadInteger(value), DosOk);
    // The backspace removes the 9 from "19" and "50" follows the 1, which gives 150. The arrow key
    // arrives as a zero byte and a K and must add nothing; the explicit length 9 keeps the keys
    // behind that zero in the string.
    EXPECT_EQ(value, 150);
    EXPECT_EQ(ScreenRow(1, 4), "150 ");
    EXPECT_EQ(PeekByte(BiosDataSegment, BdaCursorPos + 1), 2);  // Enter moved to the next line
    EXPECT_EQ(PeekByte(BiosDataSegment, BdaCursorPos), 0);

    // Only the first number counts. The 34 is dropped with its line, so the next read sees "x1"
    // and fails on that.
    ConsoleQueueKeys("12 34\r");
    ASSERT_EQ(DosReadInteger(value), DosOk);
    EXPECT_EQ(value, 12);
    ConsoleQueueKeys("x1\r");
    EXPECT_EQ(DosReadInteger(value), DosInvalidNumericFormat);
}

// The line is read as a Linux terminal reads one; without a terminal its
// characters are Ctrl-C, Ctrl-D, Ctrl-Z and Ctrl-U.
TEST_F(DosStdio, ReadIntegerOnTheConsoleTakesTheTerminalsLineKeys) {
    DosSetStdinConsole(true);
    // Ctrl-D hands over what has been typed without ending the line, so "1", Ctrl-D, "2", Enter
    // reads as 12. With nothing typed since the last hand-over it gives an empty read, which ends
    // the input.
    const struct {
        const char* Name;
        std::string Keys;
        uint16_t Code;
        int32_t Value;
        bool Ended;
    } cases[] = {
        {"Ctrl-D at the start ends the input", "\x04", DosOk, 0, true},
        {"Ctrl-D after blanks hands them over, a second ends it", " \x04\x04", DosOk, 0, true},
        {"Ctrl-D within a number hands over its start", "1\x04" "2\r", DosOk, 12, false},
        {"Ctrl-Z is no end of input", "\x1A" "7\r", DosOk, 7, false},
        {"Ctrl-U clears the line", "99\x15" "3\r", DosOk, 3, false},
        {"0 typed on purpose", "0\r", DosOk, 0, false},
        {"a number beyond 32 bits", "99999999999\r", DosInvalidNumericFormat, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ConsoleQueueKeys(c.Keys);
        int32_t value = -5;
        IntegerReadInfo info;
        EXPECT_EQ(DosReadInteger(value, &info), c.Code);
        EXPECT_EQ(value, c.Value);
        // This flag is what tells a typed 0 from the 0 given at the end of input.
        EXPECT_EQ(info.EndedBeforeDigit, c.Ended);
        // The number beyond 32 bits is the only failing case in this table, so any failure here
        // means too large.
        EXPECT_EQ(info.TooLarge, c.Code != DosOk);
        // Keys a case left unread would otherwise be taken by the next one.
        ConsoleClearKeys();
    }
}

TEST_F(DosStdio, CtrlCAtTheConsoleLineEndsTheProgramBySigint) {
    DosSetStdinConsole(true);
    // The keys are queued and read in the child that gets killed. The program must end by the
    // signal itself and not by an exit code; a DosReadInteger that returned would fail the test.
    EXPECT_EXIT(
        {
            ConsoleQueueKeys("12\x03");
            int32_t value = 0;
            DosReadInteger(value);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(DosStdio, ReadStdinBytes) {
    Input = "ab";
    EXPECT_EQ(DosReadStdinByte(), 'a');
    EXPECT_EQ(DosReadStdinByte(), 'b');
    // The end of input gives -1, which no byte value from 0 to 255 can be mistaken for.
    EXPECT_EQ(DosReadStdinByte(), -1);
}

TEST_F(DosStdio, ReadKeyNoEchoGivesConsoleKeys) {
    // An extended key takes two calls, first a 0 and then its second byte. The explicit length
    // keeps the zero and the H in the string.
    ConsoleQueueKeys(std::string("A\0H", 3));
    EXPECT_EQ(DosReadKeyNoEcho(), 'A');
    EXPECT_EQ(DosReadKeyNoEcho(), 0);
    EXPECT_EQ(DosReadKeyNoEcho(), 'H');
    EXPECT_EQ(ScreenRow(0, 1), " ");  // no echo
}

}  // namespace
