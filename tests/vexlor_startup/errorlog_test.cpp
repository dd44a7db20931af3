// The error log, its end-of-file cut, the 60-character cut and the abort.
#include <fcntl.h>

#include <cstdio>
#include <optional>
#include <random>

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

// What the log's steps give, entry by entry: open for appending (else
// create it with the header), cut at the first end-of-file mark within the
// last 128 bytes, append the entry.
std::string AsEachEntryOpensTheLog(std::optional<std::string> log, const std::vector<std::string>& entries,
                                   const std::string& header) {
    for (const std::string& entry : entries) {
        if (!log) {
            log = header;
        } else {
            size_t from = log->size() > 128 ? log->size() - 128 : 0;
            size_t mark = log->find('\x1A', from);
            if (mark != std::string::npos) log->resize(mark);
        }
        *log += entry;
    }
    return log.value_or("");
}

const std::string Header = "--This error log was created on 03/15/90\r\n";

std::string BadDateEntry(int n) {
    return Rule + "    Vexlor ERROR on 03/15/90\r\n     Message " + std::to_string(n) + " has a bad date!\r\n";
}

// The second entry's window reaches back into the old log, to its first
// mark: the first entry is cut away again.
TEST_F(ErrorLog, EveryEntryCutsTheLogAsItStandsThen) {
    std::string old = "XXXXXXXXXX\x1AY\x1A" + std::string(127, 'Z');
    WriteFile("MSGERR.LOG", old);
    WriteErrorLog("Message 1 has a bad date!", 0);
    EXPECT_EQ(ReadFile("MSGERR.LOG"), "XXXXXXXXXX\x1AY" + BadDateEntry(1));
    WriteErrorLog("Message 2 has a bad date!", 0);
    CloseErrorLog();
    EXPECT_EQ(ReadFile("MSGERR.LOG"), "XXXXXXXXXX" + BadDateEntry(2));
}

// Old logs of random bytes with marks at random places, and a random number
// of entries: the bytes are those of the steps above.
TEST_F(ErrorLog, RandomOldLogsGiveTheBytesOfAnOpenPerEntry) {
    std::mt19937 random(26);
    const int logs = 2000;
    for (int trial = 0; trial < logs; ++trial) {
        std::optional<std::string> old;
        if (random() % 8 != 0) {
            old = std::string(random() % 400, '\0');
            for (char& c : *old) c = char(random() % 4 == 0 ? 26 : 32 + random() % 95);
            WriteFile("MSGERR.LOG", *old);
        } else {
            std::filesystem::remove("MSGERR.LOG");
        }
        std::vector<std::string> entries;
        for (int n = 1 + int(random() % 5); n > 0; --n) entries.push_back(BadDateEntry(int(random() % 1000)));
        Deletion = {};
        for (const std::string& entry : entries) WriteErrorLog(entry.substr(entry.rfind("Message"), entry.size() - entry.rfind("Message") - 2), 0);
        CloseErrorLog();
        ASSERT_EQ(ReadFile("MSGERR.LOG"), AsEachEntryOpensTheLog(old, entries, Header)) << "trial " << trial;
    }
}

// A run's entries go through one handle of the log. What another program
// does to it between two entries is met as an open for every entry would
// meet it: a log moved away, removed or replaced is opened again, and one
// written to, at its end or in place, is cut where its text now ends. After
// many entries the kernel's reports of the log's names stand in for the
// look at the name.
int LogOpens = 0;
int NameLooks = 0;

TEST_F(ErrorLog, OneOpenPerRunUnlessTheLogWasMovedOrReplaced) {
    namespace fs = std::filesystem;
    DosHost.Open = [](const char* path, int flags, unsigned mode) {
        int fd = DosHostDefault.Open(path, flags, mode);
        if (fd >= 0 && std::string_view(path).ends_with("MSGERR.LOG")) ++LogOpens;
        return fd;
    };
    DosHost.StatLink = [](const char* path, FileIdentity* info) {
        if (std::string_view(path).ends_with("MSGERR.LOG")) ++NameLooks;
        return DosHostDefault.StatLink(path, info);
    };
    enum Between { Nothing, Removed, MovedAway, AppendedWithEndMark, EndMarkInPlace, Replaced };
    const struct {
        const char* Name;
        Between What;
        int Opens;
    } cases[] = {
        {"nothing", Nothing, 1},
        {"removed", Removed, 2},
        {"moved away", MovedAway, 2},
        {"appended to, with an end mark", AppendedWithEndMark, 1},
        {"its last byte overwritten with an end mark", EndMarkInPlace, 1},
        {"replaced", Replaced, 2},
    };
    // One entry before the change, and more than a run looks at the name
    // for, on a host with reports and on one without.
    for (auto [before, reports] : {std::pair{1, true}, std::pair{300, true}, std::pair{300, false}}) {
        DosHost.WatchOpen = reports ? DosHostDefault.WatchOpen : [] { errno = ENOSYS; return -1; };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", after " + std::to_string(before) + (reports ? "" : ", no reports"));
            fs::remove("MSGERR.LOG");
            fs::remove("MSGERR.OLD");
            Deletion = {};
            LogOpens = NameLooks = 0;
            std::vector<std::string> first, later = {BadDateEntry(before + 1), BadDateEntry(before + 2)};
            for (int n = 1; n <= before; ++n) {
                WriteErrorLog("Message " + std::to_string(n) + " has a bad date!", 0);
                first.push_back(BadDateEntry(n));
            }
            std::optional<std::string> changed = AsEachEntryOpensTheLog(std::nullopt, first, Header);
            if (c.What == Removed || c.What == MovedAway) {
                if (c.What == Removed) fs::remove("MSGERR.LOG");
                if (c.What == MovedAway) fs::rename("MSGERR.LOG", "MSGERR.OLD");
                changed.reset();
            }
            if (c.What == AppendedWithEndMark) {
                std::FILE* f = std::fopen("MSGERR.LOG", "ab");
                std::fputs("note\r\n\x1A", f);
                std::fclose(f);
                *changed += "note\r\n\x1A";
            }
            if (c.What == EndMarkInPlace) {
                std::FILE* f = std::fopen("MSGERR.LOG", "r+b");
                std::fseek(f, -1, SEEK_END);
                std::fputc(26, f);
                std::fclose(f);
                changed->back() = '\x1A';
            }
            if (c.What == Replaced) {
                WriteFile("MSGERR.NEW", "fresh\r\n");
                fs::rename("MSGERR.NEW", "MSGERR.LOG");
                changed = "fresh\r\n";
            }
            std::string want = AsEachEntryOpensTheLog(changed, later, Header);
            NameLooks = 0;
            WriteErrorLog("Message " + std::to_string(before + 1) + " has a bad date!", 0);
            // What is written is there at once, not only when the run ends.
            EXPECT_EQ(ReadFile("MSGERR.LOG"), want.substr(0, want.size() - later[1].size()));
            WriteErrorLog("Message " + std::to_string(before + 2) + " has a bad date!", 0);
            CloseErrorLog();
            EXPECT_EQ(LogOpens, c.Opens);
            EXPECT_EQ(ReadFile("MSGERR.LOG"), want);
            if (c.What == MovedAway) {
                EXPECT_EQ(ReadFile("MSGERR.OLD"), AsEachEntryOpensTheLog(std::nullopt, first, Header));
            }
            if (c.What == Nothing) {
                EXPECT_EQ(NameLooks == 0, before > 1 && reports) << "the reports stand in for the looks";
            }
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
