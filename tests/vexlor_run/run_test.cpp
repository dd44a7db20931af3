// A whole deletion run in-process, and the table of truncated and odd inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/vexlor_run/run_fixture.h"
#include "platform/dos/dos_errors.h"
#include "platform/host/host.h"

namespace {

namespace fs = std::filesystem;

// The checks on the log and the screen follow the records through both passes. Record 1 is marked
// for age and record 7 is not counted for its bad date, which leaves 2, 3, 5 and 6 as the four
// active messages of area 1. With a maximum of 2, pass 2 has two more to delete.
TEST_F(RunTest, WholeRunMarksOldThenSurplusAndReplacesTheIndexTwice) {
    const std::vector<Msg>& msgs = MixedMessages;
    std::string index = MakeIndex(msgs);
    Board(VexlorTest::Settings({{10, 5, 1, 2}, {30, 30, 0, 100}}), index);
    WholeRun();

    std::string expected = index;
    // Record numbers here count from 1, as in the logs. Surplus goes by position in the index, not
    // by date: 2 and 3 are marked although 6 holds an older date than either.
    for (size_t n : {1, 2, 3}) expected[(n - 1) * IndexRecordSize + IsDeletedOffset] = 1;
    // Only the length byte and the text are replaced, by a text of the same size, so no later
    // offset moves. The field's remaining bytes keep the fill from MakeRecord, and the comparison
    // below thus also demands that a repair leaves them alone.
    auto setDate = [&](size_t n, const std::string& text) {
        size_t at = (n - 1) * IndexRecordSize + DateTextOffset;
        expected[at] = char(text.size());
        expected.replace(at + 1, text.size(), text);
    };
    // A date without a day becomes the run's own date, here 7 July 1990, while a one-digit day
    // only gains its leading zero.
    setDate(3, "07 Jul 90");
    setDate(6, "05 Jul 90");
    EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), expected));
    EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$$"));
    EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$1"));
    EXPECT_EQ(ReadFile("VEXLOR.LOG"),
              "Vexlor log file -- Created on 07/07/90\r\n\r\n"
              "Area   1 has     4 active messages.  Will delete   2 more.\r\n"
              "Area   2 has     1 active messages.  \r\n\r\n"
              "Total messages: 8\r\n");
    EXPECT_NE(ReadFile("MSGERR.LOG").find("     Message 7 has a bad date!\r\n"), std::string::npos);
    // One message marked by pass 1 and two by pass 2: the count runs on across the passes.
    EXPECT_EQ(Deletion.DeletedCount, 3u);

    EXPECT_EQ(Shown(8), "Pass 1 -- 8");
    EXPECT_EQ(Shown(9), "VEXLOR.LOG written successfully.");
    EXPECT_EQ(Shown(10), "Pass 2 -- 8");
    EXPECT_EQ(Shown(12), "Deleted message 3");
    EXPECT_EQ(Shown(13), "Message 7 has a bad date!");
    EXPECT_EQ(Shown(15), "Deleted 3 messages");
    EXPECT_EQ(Attr(12, 1), 7);
    EXPECT_EQ(Attr(15, 1), 7);
    EXPECT_FALSE(CursorHidden());
    EXPECT_EQ(ScreenCursorRow(), 23);
    EXPECT_EQ(ScreenCursorCol(), 1);
}

// Each pass reads its index in blocks of 100 records, one read a block, and
// writes at most once a block: the whole block where it reads and writes, or
// only from the block's first changed record to its last where the kernel
// copies the index into the work file, a window ahead.
using BlockTest = CopyingRunTest;

// Record numbers in this test count from 0, unlike those in the test above. The changes are placed
// so that the first block has none, the second only those of pass 1 and the third only those of
// pass 2, which lets each expected write be traced to one pass.
TEST_P(BlockTest, BlocksOfAHundredRecordsOneReadAndAtMostOneWriteEach) {
    std::vector<Msg> msgs(250, Msg{1, "07 Jul 90"});
    // Pass 1 marks records 110 and 120 (too old) and repairs 130's date;
    // pass 2 takes area 2's surplus, records 201 and 202 of its four.
    msgs[110].Date = msgs[120].Date = "01 Jan 90";
    msgs[130].Date = "5 Jul 90";
    // Area 2 gets four live records against a maximum of 2, so its first two are surplus. Area 1
    // keeps far below its 1000.
    for (size_t i = 201; i <= 204; ++i) msgs[i].Area = 2;
    std::string index = MakeIndex(msgs) + std::string(100, 'x');  // and a part record
    Board(VexlorTest::Settings({{10, 10, 0, 1000}, {10, 10, 0, 2}}), index);
    // The hooks are plain function pointers and cannot capture locals, so the lists are static.
    // They outlive one run of the test and must be emptied, because the test runs once for each
    // way of copying.
    static std::vector<size_t> reads, writes, sends;
    reads.clear();
    writes.clear();
    sends.clear();
    // The handle is compared at the time of each call, so the index that each pass has open is
    // counted, and reads of settings and other files are not.
    DosHost.Read = [](int h, void* b, size_t n) -> int64_t {
        if (h == Deletion.IndexFile.Handle) reads.push_back(n);
        return DosHostDefault.Read(h, b, n);
    };
    DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {
        if (h == Deletion.WorkFile.Handle) writes.push_back(n);
        return DosHostDefault.Write(h, b, n);
    };
    // Writes at a position go into the same list as plain ones, so the expected sizes hold
    // whichever of the two calls carries the bytes.
    DosHost.WriteAt = [](int h, const void* b, size_t n, int64_t at) -> int64_t {
        if (h == Deletion.WorkFile.Handle) writes.push_back(n);
        return DosHostDefault.WriteAt(h, b, n, at);
    };
    // In the other way of copying, the refusing KernelCopy that CopyBy put in must stay. Replacing
    // it here would let the kernel copy after all.
    if (GetParam() == Copying::InTheKernel)
        DosHost.KernelCopy = [](int to, int from, int64_t* at, size_t n) -> int64_t {
            if (to == Deletion.WorkFile.Handle) sends.push_back(n);
            return DosHostDefault.KernelCopy(to, from, at, n);
        };
    WholeRun();
    // Per pass: 100, 100 and 50 records; the read of the last block meets
    // the end of the file once more.
    std::vector<size_t> expectedWrites = {41500, 41500, 20750, 41500, 41500, 20750};
    std::vector<size_t> expectedSends;
    if (GetParam() == Copying::InTheKernel) {
        // Records 110 to 130 of the second block; 201 and 202 of the third.
        expectedWrites = {21 * IndexRecordSize, 2 * IndexRecordSize};
        // One request per pass covers all 250 whole records, 103750 bytes. The 100 bytes of the
        // part record are not asked for.
        expectedSends = {250 * IndexRecordSize, 250 * IndexRecordSize};
    }
    EXPECT_EQ(writes, expectedWrites);
    EXPECT_EQ(sends, expectedSends);
    // Three blocks in each of two passes. The further read that meets the end of the file asks for
    // another size and so is not counted here.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), size_t(41500)), 6);
    // The part record at the end is not carried over into the new index.
    std::string got = ReadFile("MSGS/MESSAGES.PTR"), want = index.substr(0, 250 * IndexRecordSize);
    for (size_t i : {110, 120, 201, 202}) want[i * IndexRecordSize + IsDeletedOffset] = 1;
    size_t date = 130 * IndexRecordSize + DateTextOffset;
    // This has to stop the test on a short index, since substr throws when its start lies beyond
    // the end.
    ASSERT_EQ(got.size(), want.size());
    // The literal is split because a hex escape takes in every hex digit that follows it: unsplit,
    // the 0 and 5 of the day would become part of the length byte.
    EXPECT_EQ(got.substr(date, 10), std::string("\x09" "05 Jul 90"));
    // The length and text were checked just above. The whole field is now taken from the result,
    // so that the last comparison covers the other bytes of the index.
    want.replace(date, DateTextField + 1, got.substr(date, DateTextField + 1));
    EXPECT_TRUE(SameBytes(got, want));
}

INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(BlockTest);

// One odd board each: how the run ends and what it leaves.
struct OddCase {
    const char* Name;
    std::function<void()> Make;
    // 0 makes the case run inside the test process, and another value makes it run in a child that
    // must end with that code.
    int Exit;
    // For a case run in a child, only files can be checked: the child's screen and its Deletion
    // state are gone with it.
    std::function<void()> Check;
};

// A board that the run changes nowhere: generous settings, plain dates.
const std::vector<Msg> QuietMessages = {{1, "07 Jul 90"}, {2, "01 Jul 90"}, {1, "06 Jul 90"}};
// The quiet dates lie at most six days before the fixture's date and there are only three records,
// so neither pass finds anything to mark.
std::string QuietSettings() { return VexlorTest::Settings({{60, 60, 0, 100}, {60, 60, 0, 100}}); }
// MakeIndex fills each record from its position alone, so a second call gives the same bytes. That
// is why Make can write the index and Check can build it again to compare.
std::string QuietIndex() { return MakeIndex(QuietMessages); }

// The line end is part of the search, so further text after the expected words fails, and a
// failure prints the whole log.
void ExpectLog(const std::string& line) {
    EXPECT_NE(ReadFile("MSGERR.LOG").find(line + "\r\n"), std::string::npos) << ReadFile("MSGERR.LOG");
}

// The folder is joined to the names as it is and needs its trailing slash.
void ExpectNoWorkFiles(const std::string& dir = "MSGS/") {
    EXPECT_FALSE(fs::exists(dir + "MESSAGES.$$$"));
    EXPECT_FALSE(fs::exists(dir + "MESSAGES.$$1"));
}

// Each case writes its files with relative names, runs, and checks what is left. Most use the
// quiet board, where any changed byte of the index is an error. Those that must show which index
// was worked on use a record from 1980, which the run marks as deleted.
TEST_F(RunTest, TruncatedAndOddInputs) {
    const std::vector<OddCase> cases = {
        {"empty index",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             WriteFile("MSGS/MESSAGES.PTR", "");
         },
         0,
         [] {
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), ""));
             EXPECT_NE(ReadFile("VEXLOR.LOG").find("\r\nTotal messages: 0\r\n"), std::string::npos);
             ExpectNoWorkFiles();
         }},
        {"partial trailing record",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             // 414 bytes are one short of a record of 415, the longest tail that must still be
             // dropped.
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex() + std::string(414, '\7'));
         },
         0, [] { EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), QuietIndex())); }},
        {"CORVANE.CFG shorter than one record",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             // A cut record ends the run with a read error even though a good CONFIG.BBS lies
             // beside it. Only a whole record with an empty path leads on to CONFIG.BBS, as a
             // later case shows.
             WriteFile("CORVANE.CFG", CorvaneCfg("MSGS/").substr(0, 1300));
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
         },
         DosDiskReadError,
         [] {
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), QuietIndex()));
             ExpectNoWorkFiles();
         }},
        {"CORVANE.CFG wins over CONFIG.BBS",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CORVANE.CFG", CorvaneCfg("BOARD/"));
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             // Both folders get the same old record, so the deleted mark tells which of them the
             // run used.
             WriteFile("BOARD/MESSAGES.PTR", MakeIndex({{1, "01 Jan 80"}}));
             WriteFile("MSGS/MESSAGES.PTR", MakeIndex({{1, "01 Jan 80"}}));
         },
         0,
         [] {
             EXPECT_EQ(ReadFile("BOARD/MESSAGES.PTR")[IsDeletedOffset], 1);
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), MakeIndex({{1, "01 Jan 80"}})));
         }},
        {"CONFIG.BBS is not even opened when CORVANE.CFG names a folder",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CORVANE.CFG", CorvaneCfg("MSGS/"));
             fs::create_directories("CONFIG.BBS");  // would fail any read
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
         },
         0, [] { EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), QuietIndex())); }},
        {"empty CORVANE.CFG text falls back to CONFIG.BBS",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CORVANE.CFG", CorvaneCfg(""));
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             WriteFile("MSGS/MESSAGES.PTR", MakeIndex({{1, "01 Jan 80"}}));
         },
         0, [] { EXPECT_EQ(ReadFile("MSGS/MESSAGES.PTR")[IsDeletedOffset], 1); }},
        {"length byte above 20",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             // Nineteen letters and the slash make 20 characters. A length byte of 200 must count
             // as 20, which leaves out TAIL and still ends the folder in its slash.
             WriteFile("CORVANE.CFG", CorvaneCfg("ABCDEFGHIJKLMNOPQRS/TAIL", 200));
             WriteFile("ABCDEFGHIJKLMNOPQRS/MESSAGES.PTR", QuietIndex());
         },
         0,
         [] {
             EXPECT_TRUE(SameBytes(ReadFile("ABCDEFGHIJKLMNOPQRS/MESSAGES.PTR"), QuietIndex()));
             ExpectNoWorkFiles("ABCDEFGHIJKLMNOPQRS/");
         }},
        {"directory from line 14 cut to 20 characters",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("ABCDEFGHIJKLMNOPQRS/this part is cut"));
             WriteFile("ABCDEFGHIJKLMNOPQRS/MESSAGES.PTR", QuietIndex());
         },
         0, [] { ExpectNoWorkFiles("ABCDEFGHIJKLMNOPQRS/"); }},
        {"CONFIG.BBS with Linux line ends",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/", 14, "\n"));
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
         },
         0, [] { ExpectNoWorkFiles(); }},
        {"CONFIG.BBS with fewer than 14 lines",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/", 13));
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
         },
         5,
         [] {
             ExpectLog("     Couldn't find your configuration file!");
             ExpectLog("      Vexlor ABORTED ");
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), QuietIndex()));
         }},
        {"end-of-file mark before line 14",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             std::string text = ConfigBbs("MSGS/");
             text.insert(text.find("line 10"), "\x1A");
             WriteFile("CONFIG.BBS", text);
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
         },
         5, [] { ExpectLog("     Couldn't find your configuration file!"); }},
        {"trailing blanks on line 14",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/  "));
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
         },
         5,
         [] {
             // The blanks are kept as part of the folder's name, which therefore does not match
             // the folder that exists.
             ExpectLog("     Couldn't open MSGS/  MESSAGES.PTR");
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), QuietIndex()));
         }},
        {"directory without trailing separator",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS"));
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
         },
         5,
         [] {
             // No separator is added: the folder's text and the file name are simply joined.
             ExpectLog("     Couldn't open MSGSMESSAGES.PTR");
             EXPECT_FALSE(fs::exists("MSGSMESSAGES.$$$"));
         }},
        {"no MESSAGES.PTR",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             fs::create_directories("MSGS");
         },
         5,
         [] {
             ExpectLog("     Couldn't open MSGS/MESSAGES.PTR");
             ExpectNoWorkFiles();
         }},
        {"MESSAGES.$$$ cannot be created",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
             // A folder that stands at the work file's name makes creating the file fail, for any
             // user.
             fs::create_directories("MSGS/MESSAGES.$$$");
         },
         5,
         [] {
             ExpectLog("     Couldn't open MSGS/MESSAGES.$$$");
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), QuietIndex()));
         }},
        {"MESSAGES.$$1 cannot be created: the result of pass 1 is the index",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             // Pass 1 repairs this date to the run's own. Finding 07 Jul 90 in the index
             // afterwards proves that its result was put in place before pass 2 failed.
             WriteFile("MSGS/MESSAGES.PTR", MakeIndex({{1, "Jun 90"}}));
             fs::create_directories("MSGS/MESSAGES.$$1");
         },
         DosAccessDenied,
         [] {
             std::string index = ReadFile("MSGS/MESSAGES.PTR");
             // The size is checked first because the next line reads the record through a bare
             // pointer. A failed ASSERT leaves only this lambda, and the loop goes on to the next
             // case.
             ASSERT_EQ(index.size(), IndexRecordSize);
             EXPECT_EQ(RecordDateText(reinterpret_cast<const uint8_t*>(index.data())), "07 Jul 90");
             EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$$"));
         }},
        {"work files left by a broken run are emptied and rewritten",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             WriteFile("MSGS/MESSAGES.PTR", QuietIndex());
             // The leftovers are longer than the new contents, three records or 1245 bytes, so a
             // work file that was not emptied first would leave its old tail in the index.
             WriteFile("MSGS/MESSAGES.$$$", std::string(5000, 'j'));
             WriteFile("MSGS/MESSAGES.$$1", std::string(5000, 'k'));
         },
         0,
         [] {
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), QuietIndex()));
             ExpectNoWorkFiles();
         }},
        {"settings file with 0 records",
         [] {
             WriteFile("VEXLOR11.CFG", "");
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             // Without settings no area is known, so neither the old date nor the unreadable one
             // is acted on, and no error log is begun.
             WriteFile("MSGS/MESSAGES.PTR", MakeIndex({{1, "01 Jan 80"}, {2, "garbage"}}));
         },
         0,
         [] {
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), MakeIndex({{1, "01 Jan 80"}, {2, "garbage"}})));
             EXPECT_EQ(ReadFile("VEXLOR.LOG"), "Vexlor log file -- Created on 07/07/90\r\n\r\n\r\nTotal messages: 2\r\n");
             EXPECT_FALSE(fs::exists("MSGERR.LOG"));
         }},
        {"records of area 0 and 65535 pass through untouched",
         [] {
             // The one area's limits are zero, so a record wrongly taken to belong to it would be
             // likely to show a change.
             WriteFile("VEXLOR11.CFG", VexlorTest::Settings({{0, 0, 1, 0}}));
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             WriteFile("MSGS/MESSAGES.PTR", MakeIndex({{0, "01 Jan 80"}, {65535, "Jun 90"}, {0, "garbage", 1, 0, 0, 0}}));
         },
         0,
         [] {
             EXPECT_EQ(ReadFile("MSGS/MESSAGES.PTR"),
                       MakeIndex({{0, "01 Jan 80"}, {65535, "Jun 90"}, {0, "garbage", 1, 0, 0, 0}}));
             EXPECT_FALSE(fs::exists("MSGERR.LOG"));
             EXPECT_NE(ReadFile("VEXLOR.LOG").find("Total messages: 3\r\n"), std::string::npos);
         }},
        {"already deleted record with a bad date",
         [] {
             WriteFile("VEXLOR11.CFG", QuietSettings());
             WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
             // A record that is already deleted still has its bad date reported, under its number
             // counted from 1, but it is not among the active messages and its bytes stay as they
             // were.
             WriteFile("MSGS/MESSAGES.PTR", MakeIndex({{1, "07 Jul 90"}, {1, "garbage", 0, 1}}));
         },
         0,
         [] {
             EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), MakeIndex({{1, "07 Jul 90"}, {1, "garbage", 0, 1}})));
             ExpectLog("     Message 2 has a bad date!");
             EXPECT_NE(ReadFile("VEXLOR.LOG").find("Area   1 has     1 active"), std::string::npos);
         }},
    };
    fs::path top = fs::current_path();
    int number = 0;
    for (const OddCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::path dir = top / ("case" + std::to_string(++number));
        fs::create_directories(dir);
        fs::current_path(dir);
        // The fixture's SetUp runs once for the whole table, so the emulated PC and the screen are
        // set up again for each case.
        PcReset(HostProfile);
        ScreenInit();
        c.Make();
        // A step that stops the run ends its process with the exit code. In the test's own process
        // that would end the remaining cases too, hence the child.
        if (c.Exit == 0)
            WholeRun();
        else
            EXPECT_EQ(RunInChild(), c.Exit);
        c.Check();
        // Check needs the case's folder as the current one for its relative names, so the way back
        // comes only after it.
        fs::current_path(top);
    }
}

}  // namespace
