// The built converter, run in a fresh folder with its answer piped in and
// its standard output redirected to a file, as a sysop's batch would run it.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"  // ReadFile, WriteFile
#include "tests/support/child.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;  // file contents, byte for byte

// Output is compared byte for byte, so the CR LF pairs and the blanks at line ends count. The last
// line has no line break: the answer comes from a file and is not echoed, so whatever the program
// prints next must supply the break itself.
const Bytes Prompt =
    " VEXCONV - VexlorConfigConvert \r\n"
    " Convert .CFG files from Vexlor v1.0 to Vexlor v1.1 \r\n"
    "\r\n"
    " Please enter the default value  \r\n"
    " for maximum messages this area: ";
// The leading break ends the prompt's line. A refused answer leaves only Prompt and "\r\n", so
// this text in the output tells that the run got past the answer.
const Bytes Processing = "\r\n Processing area \r\n";
const Bytes NotFound = "Sorry, but I couldn't find your old VEXLOR.CFG file!\r\n";

// ExitCode stays -1 when the fork or the wait fails or a signal ends the program. A real exit
// status lies in 0 to 255, so a crash cannot pass for an expected code.
struct RunResult {
    int ExitCode = -1;
    Bytes Stdout;
    Bytes Stderr;
};

// Bare names, without descending into folders. The set makes the comparison independent of
// directory order, and a leftover temporary file shows up as an extra name.
std::set<std::string> FolderNames(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Release 1.0 records: PublicDays, PrivateDays, DeleteReceivedPrivate.
Bytes OldRecords(uint32_t count) {
    Bytes bytes;
    for (uint32_t i = 0; i < count; ++i) {
        // Values differ from record to record, so a lost, doubled or swapped record changes the
        // bytes. Record 0 is 30, 1000, 0, stored low byte first as 1E 00 E8 03 00; record 1 is 31,
        // 1007, 1, stored as 1F 00 EF 03 01.
        uint16_t pub = uint16_t(30 + i), priv = uint16_t(1000 + 7 * i);
        bytes += char(pub & 0xFF);
        bytes += char(pub >> 8);
        bytes += char(priv & 0xFF);
        bytes += char(priv >> 8);
        bytes += char(i % 3);  // 2 as well: the byte is copied, not judged
    }
    return bytes;
}

// What the converter must make of whole old records and a maximum.
Bytes NewRecords(const Bytes& old, uint16_t maximum) {
    Bytes bytes;
    // The bound drops a partial record at the end: 17 old bytes give records at 0, 5 and 10, then
    // 15 + 5 exceeds 17 and the loop stops, leaving 3 * 7 = 21 new bytes.
    for (size_t i = 0; i + 5 <= old.size(); i += 5) {
        bytes += old.substr(i, 5);
        // Low byte first, as in the old fields: 150 becomes 96 00 and 32767 becomes FF 7F.
        bytes += char(maximum & 0xFF);
        bytes += char(maximum >> 8);
    }
    return bytes;
}

// The area numbers follow each other with no separator: 3 gives "123", 12 gives "123456789101112",
// and 0 gives nothing.
Bytes CounterText(uint32_t count) {
    Bytes text;
    for (uint32_t i = 1; i <= count; ++i) text += std::to_string(i);
    return text;
}

class ConverterRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array. Base is set only
        // after it succeeds; otherwise it stays empty and TearDown removes nothing.
        char pattern[] = "/tmp/vexconv-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Base = pattern;
        Board = Base / "board";
        fs::create_directory(Board);
    }
    void TearDown() override {
        if (!Base.empty()) {
            // Must come before the removal, as a mount point cannot be deleted. With nothing
            // mounted the call merely fails, and its result is ignored.
            umount2(Board.c_str(), MNT_DETACH);  // a test may have mounted a small disk
            std::error_code ec;
            fs::remove_all(Base, ec);
        }
    }

    // Runs the converter in Board with `input` as its standard input and
    // without a terminal.
    RunResult Run(const Bytes& input) {
        const fs::path in = Base / "stdin", out = Base / "stdout", err = Base / "stderr";
        WriteFile(in, input);
        pid_t pid = fork();
        if (pid == 0) {
            setsid();  // no controlling terminal: the program must not draw on ours
            if (chdir(Board.c_str()) != 0) _exit(120);
            if (!StandardHandlesOnFiles(in.c_str(), out.c_str(), err.c_str())) _exit(121);
            execl(VEXCONV_PROGRAM, "vexconv", static_cast<char*>(nullptr));
            _exit(122);
        }
        RunResult result;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
        result.Stdout = ReadFile(out);
        result.Stderr = ReadFile(err);
        return result;
    }

    fs::path Base, Board;
};

struct ConversionCase {
    const char* Name;
    Bytes Input;        // the operator's answer
    Bytes Old;          // VEXLOR.CFG
    uint16_t Maximum;   // what every area must get
    uint32_t Areas;     // whole records
};

TEST_F(ConverterRun, ConvertsEveryWholeRecordAndErasesTheOldFile) {
    const ConversionCase cases[] = {
        {"three records, 150", "150\r\n", OldRecords(3), 150, 3},
        {"empty old file", "150\n", "", 150, 0},
        {"partial trailing record", "150\n", OldRecords(3) + Bytes("\x07\x00", 2), 150, 3},
        {"blanks and empty lines first", "\n  \n   42 and the rest\nignored\n", OldRecords(1), 42, 1},
        {"0 typed on purpose", "0\n", OldRecords(2), 0, 2},
        {"the largest maximum", "32767\n", OldRecords(2), 32767, 2},
        {"hexadecimal", "$7FFF\n", OldRecords(1), 32767, 1},
        {"more than 255 areas", "9\n", OldRecords(300), 9, 300},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share one fixture, so files from the previous case must go first.
        for (const auto& entry : fs::directory_iterator(Board)) fs::remove_all(entry.path());
        WriteFile(Board / "VEXLOR.CFG", c.Old);
        WriteFile(Board / "VEXLOR11.CFG", "an older file, replaced without a question");

        RunResult r = Run(c.Input);

        EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
        // The last area number ends its line.
        EXPECT_EQ(r.Stdout, Prompt + Processing + CounterText(c.Areas) + (c.Areas > 0 ? "\r\n" : ""));
        const Bytes converted = ReadFile(Board / "VEXLOR11.CFG");
        // Checked apart from the contents, so a wrong record count shows as a plain number.
        EXPECT_EQ(converted.size(), size_t(c.Areas) * 7);
        EXPECT_EQ(converted, NewRecords(c.Old, c.Maximum));
        EXPECT_EQ(FolderNames(Board), std::set<std::string>{"VEXLOR11.CFG"});
    }
}

TEST_F(ConverterRun, ThreeRecordsGetNinetySixHexAppended) {
    // Written out by hand, so this test does not depend on OldRecords and NewRecords being right.
    // The explicit length is needed because the data holds zero bytes, which would otherwise end
    // the string.
    const Bytes old("\x1e\x00\x0e\x00\x01" "\x3c\x00\x1e\x00\x00" "\xff\xff\x00\x00\x02", 15);
    WriteFile(Board / "VEXLOR.CFG", old);
    RunResult r = Run("150\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    const Bytes expected("\x1e\x00\x0e\x00\x01\x96\x00"
                         "\x3c\x00\x1e\x00\x00\x96\x00"
                         "\xff\xff\x00\x00\x02\x96\x00",
                         21);
    EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), expected);
    EXPECT_FALSE(fs::exists(Board / "VEXLOR.CFG"));
}

TEST_F(ConverterRun, MissingOldFileAsksFirstThenEndsWithFiveAndTouchesNothing) {
    const Bytes existing = OldRecords(4) + "kept as it is";
    WriteFile(Board / "VEXLOR11.CFG", existing);

    RunResult r = Run("150\n");

    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_EQ(r.Stdout, Prompt + Processing + NotFound);
    EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), existing);
    EXPECT_EQ(FolderNames(Board), std::set<std::string>{"VEXLOR11.CFG"});

    // A second run after a conversion finds no old file either.
    WriteFile(Board / "VEXLOR.CFG", OldRecords(2));
    // 7 here and 8 in the next run: had the second run rewritten anything, the maximum in the file
    // would differ.
    ASSERT_EQ(Run("7\n").ExitCode, 0);
    const Bytes converted = ReadFile(Board / "VEXLOR11.CFG");
    RunResult again = Run("8\n");
    EXPECT_EQ(again.ExitCode, 5);
    EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), converted);
}

// An answer that would let the next deletion run take every unkept message
// (none at all, or one it reads as 0 or negative) is refused before any
// file is opened: a line on standard error that says why, exit code 65.
TEST_F(ConverterRun, AnswerThatWouldWipeTheBoardIsRefusedWith65) {
    // The names give the answer's value as a signed 16-bit number: 40000 - 65536 = -25536, and
    // 65536 wraps to 0. A hexadecimal answer is reported in decimal, $8000 as 32768. The literal
    // after \x1A is split because the digits of 150 would otherwise join the escape.
    const struct {
        const char* Name;
        Bytes Input;
        const char* Why;
    } cases[] = {
        {"no input at all", "", "no answer was given"},
        {"blank lines, then the end", "\n  \n", "no answer was given"},
        {"a DOS end-of-file mark", "\x1A" "150\n", "no answer was given"},
        {"one above the largest", "32768\n", "32768 is not a maximum from 0 to 32767"},
        {"read as -25536", "40000\n", "40000 is not a maximum from 0 to 32767"},
        {"read as 0", "65536\n", "65536 is not a maximum from 0 to 32767"},
        {"negative", "-1\n", "-1 is not a maximum from 0 to 32767"},
        {"hexadecimal, too large", "$8000\n", "32768 is not a maximum from 0 to 32767"},
        {"beyond 32 bits", "99999999999\n", "the answer is larger than 32767"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& entry : fs::directory_iterator(Board)) fs::remove_all(entry.path());
        const Bytes old = OldRecords(3), existing = NewRecords(OldRecords(2), 77);
        WriteFile(Board / "VEXLOR.CFG", old);
        WriteFile(Board / "VEXLOR11.CFG", existing);

        RunResult r = Run(c.Input);

        EXPECT_EQ(r.ExitCode, 65);
        // No Processing text: the refusal comes before that stage.
        EXPECT_EQ(r.Stdout, Prompt + "\r\n");
        EXPECT_NE(r.Stderr.find(c.Why), Bytes::npos) << r.Stderr;
        EXPECT_NE(r.Stderr.find("nothing converted"), Bytes::npos) << r.Stderr;
        EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << "one line";
        EXPECT_EQ(ReadFile(Board / "VEXLOR.CFG"), old);
        EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), existing);
        EXPECT_EQ(FolderNames(Board), (std::set<std::string>{"VEXLOR.CFG", "VEXLOR11.CFG"}));
    }
}

TEST_F(ConverterRun, AnswerThatIsNoNumberEndsWith106BeforeAnyFileIsOpened) {
    for (const Bytes input : {"abc\n", "12x\n", "1 2\n" /* fine: ends at the blank */}) {
        SCOPED_TRACE(input);
        for (const auto& entry : fs::directory_iterator(Board)) fs::remove_all(entry.path());
        const Bytes old = OldRecords(3), existing = "older settings";
        WriteFile(Board / "VEXLOR.CFG", old);
        WriteFile(Board / "VEXLOR11.CFG", existing);

        RunResult r = Run(input);

        // The one accepted answer in the list: reading stops at the blank, so the maximum is 1 and
        // the failure checks below are skipped.
        if (input == "1 2\n") {
            EXPECT_EQ(r.ExitCode, 0);
            EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), NewRecords(old, 1));
            continue;
        }
        EXPECT_EQ(r.ExitCode, 106);
        EXPECT_EQ(r.Stdout, Prompt + "\r\n");
        EXPECT_EQ(r.Stderr, "Runtime error 106: invalid numeric format (default maximum); nothing converted, "
                            "VEXLOR.CFG and VEXLOR11.CFG are as they were\n");
        EXPECT_EQ(ReadFile(Board / "VEXLOR.CFG"), old);
        EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), existing);
        EXPECT_EQ(FolderNames(Board), (std::set<std::string>{"VEXLOR.CFG", "VEXLOR11.CFG"}));
    }
}

TEST_F(ConverterRun, AFailureWhileWritingKeepsBothOldFiles) {
    // A small file system that cannot hold the converted file beside the
    // old ones; only root can mount one.
    if (mount("tmpfs", Board.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    // 7500 + 10500 = 18000 bytes, more than the 16384 of the disk, so the old file fits but the
    // new one cannot be completed beside it.
    const Bytes old = OldRecords(1500);  // 7500 bytes; the new file needs 10500
    const Bytes existing = NewRecords(OldRecords(2), 99);
    WriteFile(Board / "VEXLOR.CFG", old);
    WriteFile(Board / "VEXLOR11.CFG", existing);

    RunResult r = Run("150\n");

    EXPECT_EQ(r.ExitCode, 101) << r.Stderr;
    EXPECT_EQ(ReadFile(Board / "VEXLOR.CFG"), old);
    EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), existing);
}

TEST_F(ConverterRun, AFailedCreateKeepsBothOldFiles) {
    // The temporary file's name is taken by a folder: the create fails.
    const Bytes old = OldRecords(3), existing = NewRecords(OldRecords(1), 5);
    WriteFile(Board / "VEXLOR.CFG", old);
    WriteFile(Board / "VEXLOR11.CFG", existing);
    fs::create_directory(Board / "VEXLOR11.$$$");

    RunResult r = Run("150\n");

    // Any nonzero value passes, even the -1 of a crash, so the message on standard error is
    // checked as well.
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Stderr.find("Runtime error"), Bytes::npos) << r.Stderr;
    EXPECT_EQ(r.Stdout, Prompt + Processing);
    EXPECT_EQ(ReadFile(Board / "VEXLOR.CFG"), old);
    EXPECT_EQ(ReadFile(Board / "VEXLOR11.CFG"), existing);
}

}  // namespace
