// The error log, its end-of-file cut, the 60-character cut and the abort.
#include <fcntl.h>

#include <cstdio>

#include "startup_fixture.h"
#include "platform/dos/dos_records.h"
#include "platform/host/host.h"

namespace {

using ErrorLog = VexlorTest;

const std::string Rule = "    ------------------------------------------ \r\n";

TEST_F(ErrorLog, FirstEntryFollowsTheHeaderLaterOnesAreAppended) {
    WriteErrorLog("Message 12 has a bad date!", 0);
    std::string first = "--This error log was created on 03/15/90\r\n" + Rule +
                        "    Vexlor ERROR on 03/15/90\r\n"
                        "     Message 12 has a bad date!\r\n";
    EXPECT_EQ(ReadFile("MSGERR.LOG"), first);

    SetDate({1990, 3, 16, 5});
    WriteErrorLog("Message 13 has a bad date!", 0);
    EXPECT_EQ(ReadFile("MSGERR.LOG"), first + Rule +
                                          "    Vexlor ERROR on 03/16/90\r\n"
                                          "     Message 13 has a bad date!\r\n");
}

TEST_F(ErrorLog, AppendAfterAnEndOfFileMarkCutsItOff) {
    WriteFile("msgerr.log", "--This error log was created on 01/01/90\r\n\x1A\x1A");
    WriteErrorLog(std::string(70, 'M'), 0);  // cut to 60
    EXPECT_EQ(ReadFile("msgerr.log"), "--This error log was created on 01/01/90\r\n" + Rule +
                                          "    Vexlor ERROR on 03/15/90\r\n     " + std::string(60, 'M') + "\r\n");
    EXPECT_FALSE(std::filesystem::exists("MSGERR.LOG"));
}

// A run's entries go through one handle of the log. A log that another
// program moved away, removed or wrote to between two entries is opened
// again, so the text is what opening it for every entry gives.
int LogOpens = 0;

TEST_F(ErrorLog, OneOpenPerRunUnlessTheLogChangedMeanwhile) {
    namespace fs = std::filesystem;
    DosHost.Open = [](const char* path, int flags, unsigned mode) {
        int fd = DosHostDefault.Open(path, flags, mode);
        if (fd >= 0 && std::string_view(path).ends_with("MSGERR.LOG")) ++LogOpens;
        return fd;
    };
    const std::string header = "--This error log was created on 03/15/90\r\n";
    auto entry = [](int n) {
        return Rule + "    Vexlor ERROR on 03/15/90\r\n     Message " + std::to_string(n) + " has a bad date!\r\n";
    };
    enum Between { Nothing, Removed, MovedAway, AppendedWithEndMark, Replaced };
    const struct {
        const char* Name;
        Between What;
        int Opens;
        std::string Log, Old;  // MSGERR.LOG afterwards, and MSGERR.OLD
    } cases[] = {
        {"nothing", Nothing, 1, header + entry(1) + entry(2) + entry(3), ""},
        {"removed", Removed, 2, header + entry(2) + entry(3), ""},
        {"moved away", MovedAway, 2, header + entry(2) + entry(3), header + entry(1)},
        {"appended to, with an end mark", AppendedWithEndMark, 2, header + entry(1) + "note\r\n" + entry(2) + entry(3),
         ""},
        {"replaced", Replaced, 2, "fresh\r\n" + entry(2) + entry(3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove("MSGERR.LOG");
        fs::remove("MSGERR.OLD");
        LogOpens = 0;
        WriteErrorLog("Message 1 has a bad date!", 0);
        if (c.What == Removed) fs::remove("MSGERR.LOG");
        if (c.What == MovedAway) fs::rename("MSGERR.LOG", "MSGERR.OLD");
        if (c.What == AppendedWithEndMark) {
            std::FILE* f = std::fopen("MSGERR.LOG", "ab");
            std::fputs("note\r\n\x1A", f);
            std::fclose(f);
        }
        if (c.What == Replaced) {
            WriteFile("MSGERR.NEW", "fresh\r\n");
            fs::rename("MSGERR.NEW", "MSGERR.LOG");
        }
        WriteErrorLog("Message 2 has a bad date!", 0);
        // What is written is there at once, not only when the run ends.
        EXPECT_EQ(ReadFile("MSGERR.LOG"), c.Log.substr(0, c.Log.size() - entry(3).size()));
        WriteErrorLog("Message 3 has a bad date!", 0);
        CloseErrorLog();
        EXPECT_EQ(LogOpens, c.Opens);
        EXPECT_EQ(ReadFile("MSGERR.LOG"), c.Log);
        if (!c.Old.empty()) {
            EXPECT_EQ(ReadFile("MSGERR.OLD"), c.Old);
        }
    }
    DosHost = DosHostDefault;
}

// What the screen and the index showed as the program ended.
void ReportScreenAtExit() {
    std::fprintf(stderr, "[row10=%s attr=%d cursor=%d,%d hidden=%d index=%d]",
                 VexlorTest::Row(10, 60).c_str(), VexlorTest::Attr(10, 1), ScreenCursorRow(), ScreenCursorCol(),
                 VexlorTest::CursorHidden() ? 1 : 0, RecordIsOpen(Deletion.IndexFile) ? 1 : 0);
}

TEST_F(ErrorLog, FatalEntryAbortsWithItsCode) {
    using ::testing::ExitedWithCode;
    std::string message = "Couldn't open BBS/MSGS/MESSAGES.PTR because the sky fell on it today";
    std::string cut = message.substr(0, 60);
    WriteFile("MESSAGES.PTR", "");
    EXPECT_EXIT(
        {
            std::atexit(ReportScreenAtExit);
            ShowBanner();
            RecordOpenRead(Deletion.IndexFile, "MESSAGES.PTR", 415);
            WriteErrorLog(message, 5);
        },
        ExitedWithCode(5), "\\[row10=" + cut + " attr=15 cursor=23,1 hidden=0 index=0\\]");
    EXPECT_EQ(ReadFile("MSGERR.LOG"), "--This error log was created on 03/15/90\r\n" + Rule +
                                          "    Vexlor ERROR on 03/15/90\r\n     " + cut +
                                          "\r\n      Vexlor ABORTED \r\n");

    // Before the index is open the abort just skips closing it; the fatal
    // call writes the same entry and ends the same way.
    EXPECT_EXIT(WriteErrorLog("Couldn't find your configuration file!", 5), ExitedWithCode(5), "");
    std::string afterOne = ReadFile("MSGERR.LOG");
    EXPECT_EXIT(WriteErrorLogAndAbort("Couldn't find your configuration file!"), ExitedWithCode(5), "");
    std::string afterTwo = ReadFile("MSGERR.LOG");
    ASSERT_GT(afterTwo.size(), afterOne.size());
    EXPECT_EQ(afterTwo.substr(afterOne.size()), afterOne.substr(afterOne.size() - (afterTwo.size() - afterOne.size())));
}

TEST_F(ErrorLog, MissingSettingsEndTheRunWithCodeFive) {
    using ::testing::ExitedWithCode;
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder);
        if (folder) std::filesystem::create_directory("VEXLOR11.CFG");  // there but not openable
        EXPECT_EXIT(LoadSettings(), ExitedWithCode(5), "");
    }
    std::string entry = Rule + "    Vexlor ERROR on 03/15/90\r\n     You need to run VEXSET!\r\n      Vexlor ABORTED \r\n";
    EXPECT_EQ(ReadFile("MSGERR.LOG"), "--This error log was created on 03/15/90\r\n" + entry + entry);
}

// The log matches the example of a bad date one day and a missing settings
// file the next.
TEST_F(ErrorLog, TwoRunsOverTwoDays) {
    WriteErrorLog("Message 12 has a bad date!", 0);
    SetDate({1990, 3, 16, 5});
    EXPECT_EXIT(WriteErrorLog("You need to run VEXSET!", 5), ::testing::ExitedWithCode(5), "");
    const char* lines[] = {
        "--This error log was created on 03/15/90",
        "    ------------------------------------------ ",
        "    Vexlor ERROR on 03/15/90",
        "     Message 12 has a bad date!",
        "    ------------------------------------------ ",
        "    Vexlor ERROR on 03/16/90",
        "     You need to run VEXSET!",
        "      Vexlor ABORTED ",
    };
    std::string expected;
    for (const char* line : lines) expected += std::string(line) + "\r\n";
    EXPECT_EQ(ReadFile("MSGERR.LOG"), expected);
}

// A log that is there but cannot be opened to append to is never emptied:
// the program stops with the run-time error instead.
TEST_F(ErrorLog, UnappendableLogIsKept) {
    WriteFile("MSGERR.LOG", "precious history\r\n");
    DosHost.Open = [](const char* path, int flags, unsigned mode) {
        if ((flags & O_ACCMODE) == O_RDWR) {
            errno = EACCES;
            return -1;
        }
        return DosHostDefault.Open(path, flags, mode);
    };
    DosHost.OpenAt = [](int folder, const char* path, int flags, unsigned mode) {
        if ((flags & O_ACCMODE) == O_RDWR) {
            errno = EACCES;
            return -1;
        }
        return DosHostDefault.OpenAt(folder, path, flags, mode);
    };
    EXPECT_EXIT(WriteErrorLog("Message 1 has a bad date!", 0), ::testing::ExitedWithCode(5),
                "Runtime error 5: file access denied \\(MSGERR.LOG\\)");
    DosHost = DosHostDefault;
    EXPECT_EQ(ReadFile("MSGERR.LOG"), "precious history\r\n");
}

}  // namespace

namespace {

// Control bytes of a message (a folder name from the board's configuration)
// go into the log as \xNN; other bytes stay as they are.
TEST_F(ErrorLog, ControlBytesAreWrittenAsHexEscapes) {
    const struct {
        std::string Message, Logged;
    } cases[] = {
        {"Couldn't open C:\\\x1B[2JMSGS\\MESSAGES.PTR", "Couldn't open C:\\\\x1B[2JMSGS\\MESSAGES.PTR"},
        // 80h to 9Fh are control codes to a terminal that reads the log as Latin-1.
        {"Couldn't open A\x07\x7F\x9B\x82", "Couldn't open A\\x07\\x7F\\x9B\\x82"},
        {"Couldn't open \xE9t\xA4", "Couldn't open \xE9t\xA4"},  // other bytes stay
    };
    for (const auto& c : cases) {
        std::filesystem::remove("MSGERR.LOG");
        WriteErrorLog(c.Message, 0);
        EXPECT_EQ(ReadFile("MSGERR.LOG"), "--This error log was created on 03/15/90\r\n" + Rule +
                                              "    Vexlor ERROR on 03/15/90\r\n     " + c.Logged + "\r\n");
    }
}

// Without a terminal a fatal problem is also one line on standard error,
// and a fatal problem that cannot be logged is told there all the same.
TEST_F(ErrorLog, FatalProblemsReachStandardError) {
    using ::testing::ExitedWithCode;
    EXPECT_EXIT(WriteErrorLog("You need to run VEXSET!", 5), ExitedWithCode(5),
                "^Vexlor ABORTED: You need to run VEXSET!\n$");
    std::filesystem::remove("MSGERR.LOG");
    std::filesystem::create_directory("MSGERR.LOG");  // cannot be created as a file
    EXPECT_EXIT(WriteErrorLog("Couldn't find your configuration file!", 5), ExitedWithCode(5),
                "^Vexlor ABORTED: Couldn't find your configuration file!\nRuntime error 5: file access denied "
                "\\(MSGERR.LOG: not a plain file\\)\n$");
}

}  // namespace
