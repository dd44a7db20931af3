// The preview of a deletion run: what it prints, that it changes no file,
// and that it marks exactly what the run marks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "tests/vexlor_run/run_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot() {
    // The map sorts by path, so two snapshots compare equal whatever order the iterator visits the
    // files in. A created or removed file shows as a difference in keys, a rewritten one as a
    // difference in bytes; an empty folder or a new timestamp goes unseen.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path());
    return files;
}

struct PreviewTest : RunTest {
    void SetUp() override {
        RunTest::SetUp();
        StartPreview();
    }
    void TearDown() override {
        // Deletion outlives the fixture object, so the two fields a preview sets are put back here
        // by hand before the base class cleans up.
        Deletion.Previewing = false;
        Deletion.ProblemsTo = nullptr;
        RunTest::TearDown();
    }
    // Static, so that PreviewInChild, which has no fixture object, can call it too. The date has
    // to be prepared before the run judges ages against it.
    static void WholePreview() {
        PrepareToday();
        PreviewRun();
    }
};

// The whole-run board, and a received private message in area 2.
const std::vector<Msg> MixedBoard = [] {
    std::vector<Msg> msgs = MixedMessages;
    // Six days old on 07/07/90, well under area 2's limit of 30 days, so age cannot mark it and
    // the received rule has to.
    msgs.push_back({2, "01 Jul 90", 1, 0, 0, 0});  // 9: private and received
    return msgs;
}();

TEST_F(PreviewTest, PrintsTheReportTheBadDatesAndTheMarksAndChangesNothing) {
    // Each area gives its public limit, its private limit, whether received private mail goes, and
    // its maximum. Area 1 still has 4 live messages after pass 1 against a maximum of 2, so pass 2
    // takes 4 - 2 = 2, the earliest ones, 2 and 3. With 1 and 9 from pass 1 that makes 4 marks,
    // listed by message number and not by pass.
    Board(VexlorTest::Settings({{10, 5, 1, 2}, {30, 30, 1, 100}}), MakeIndex(MixedBoard));
    // Taken after Board has written its files, so a difference later can come from the preview
    // alone; a VEXLOR.LOG or MSGERR.LOG left behind would be a new key.
    auto before = Snapshot();
    WholePreview();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Stdout,
              "Preview of a deletion run: no file is changed.\r\n"
              "\r\n"
              "Entries MSGERR.LOG would get:\r\n"
              "Message 7 has a bad date!\r\n"
              "\r\n"
              "VEXLOR.LOG would read:\r\n"
              "Vexlor log file -- Created on 07/07/90\r\n"
              "\r\n"
              "Area   1 has     4 active messages.  Will delete   2 more.\r\n"
              "Area   2 has     1 active messages.  \r\n"
              "\r\n"
              "Total messages: 9\r\n"
              "\r\n"
              "Messages the run would mark deleted:\r\n"
              "Area   1 message       1 pass 1: 187 days old, public limit 10 days\r\n"
              "Area   1 message       2 pass 2: surplus over the area's maximum of 2\r\n"
              "Area   1 message       3 pass 2: surplus over the area's maximum of 2\r\n"
              "Area   2 message       9 pass 1: received private mail, which the area deletes\r\n"
              "\r\n"
              "4 messages would be deleted\r\n");
    EXPECT_EQ(Shown(8), "Pass 1 -- 9");
    EXPECT_EQ(Shown(9), "Preview: no file is changed.");
    EXPECT_EQ(Shown(10), "Pass 2 -- 9");
    EXPECT_EQ(Shown(12), "");
    EXPECT_EQ(Shown(13), "Message 7 has a bad date!");
    EXPECT_EQ(Shown(15), "4 messages would be deleted");
    EXPECT_FALSE(CursorHidden());
    EXPECT_EQ(ScreenCursorRow(), 23);
}

TEST_F(PreviewTest, EmptyListsSayNone) {
    // One message dated today, in an area that may hold 100: its age is 0 and there is no surplus,
    // so neither pass has anything to mark.
    Board(VexlorTest::Settings({{10, 5, 0, 100}}), MakeIndex({{1, "07 Jul 90"}}));
    WholePreview();
    EXPECT_NE(Stdout.find("Entries MSGERR.LOG would get:\r\nnone\r\n\r\n"), std::string::npos) << Stdout;
    EXPECT_NE(Stdout.find("Messages the run would mark deleted:\r\nnone\r\n\r\n0 messages would be deleted\r\n"),
              std::string::npos)
        << Stdout;
}

// A list of record numbers from the preview's lines of marks.
std::vector<uint32_t> ListedNumbers(const std::string& out) {
    std::vector<uint32_t> numbers;
    size_t at = 0;
    // The blank after "message" keeps out the report's "active messages" and the closing "messages
    // would be deleted".
    while ((at = out.find(" message ", at)) != std::string::npos) {
        at += 9;
        // stoul skips the padding before the number and stops at the first character that is no
        // digit, so the slice may run on into the blank after it.
        numbers.push_back(uint32_t(std::stoul(out.substr(at, 8))));
    }
    return numbers;
}

TEST_F(PreviewTest, MarksWhatTheRunMarksAcrossBlocks) {
    // 350 records over three areas: the surplus of area 3 is taken from the
    // front of the index, across block borders, after pass 1's marks.
    std::vector<Msg> msgs;
    // The divisors share no factor, so areas, dates, private and keep bits meet in many
    // combinations. The test for 7 comes first: i = 77, message 78, gets "01 Jan 90" and not the
    // date without a day. Area 1 has 117 records under a maximum of 1000, so it has no surplus.
    for (uint32_t i = 0; i < 350; ++i)
        msgs.push_back({uint16_t(i % 3 + 1), i % 7 == 0 ? "01 Jan 90" : (i % 11 == 0 ? "Jun 90" : "01 Jul 90"),
                        uint8_t(i % 5 == 0), 0, uint8_t(i % 13 == 0 ? KeepBit : 0), uint16_t(i % 4)});
    // Kept in memory because the run replaces the file, and the marks are found by comparing
    // against these bytes.
    std::string index = MakeIndex(msgs);
    Board(VexlorTest::Settings({{30, 5, 0, 1000}, {30, 30, 1, 10}, {100, 100, 0, 0}}), index);
    WholePreview();
    std::vector<uint32_t> listed = ListedNumbers(Stdout);
    uint32_t total = Deletion.DeletedCount;

    // The same board serves for the real run, since the preview left its files alone. The
    // preview's total is saved above before the count goes back to zero.
    Deletion.Previewing = false;
    Deletion.ProblemsTo = nullptr;
    Deletion.DeletedCount = 0;
    WholeRun();
    std::string after = ReadFile("MSGS/MESSAGES.PTR");
    std::vector<uint32_t> marked;
    // Message n starts at byte (n - 1) * IndexRecordSize. Comparing with the old byte, instead of
    // testing for a set one, counts just the marks this run made.
    for (uint32_t n = 1; n <= 350; ++n)
        if (after[(n - 1) * IndexRecordSize + IsDeletedOffset] != index[(n - 1) * IndexRecordSize + IsDeletedOffset])
            marked.push_back(n);
    // Without this, two empty lists would agree and the test would prove nothing.
    EXPECT_GT(marked.size(), 100u);
    EXPECT_EQ(listed, marked);
    EXPECT_EQ(total, Deletion.DeletedCount);
    EXPECT_NE(Stdout.find(std::to_string(total) + " messages would be deleted\r\n"), std::string::npos);
}

// Runs the preview in a child whose standard output goes to a file; its
// exit code and that output.
std::pair<int, std::string> PreviewInChild() {
    // Named by the parent's process id before the child starts, so both use the same path, and
    // placed in the temporary folder to stay out of the board's snapshot.
    std::string out = (fs::temp_directory_path() / ("vexpreview." + std::to_string(getpid()))).string();
    int code = RunInChild([&] {
        // The host's own write is put back so that the child's output reaches descriptor 1, which
        // dup2 then points at the file.
        DosHost.Write = DosHostDefault.Write;
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
        PreviewTest::WholePreview();
    });
    std::string text = ReadFile(out);
    fs::remove(out);
    return {code, text};
}

TEST_F(PreviewTest, ProblemsBeforeJudgingAreToldOnStandardOutputAndLogNothing) {
    // Each with the line a run gives under it: where it looked, what to do.
    const std::string here = fs::canonical(".").string();
    struct Case {
        const char* Name;
        bool Settings, Config, Index;
        std::string Line;
    } cases[] = {
        {"no settings", false, true, true,
         "You need to run VEXSET!\r\nVexlor: no VEXLOR11.CFG in " + here +
             ". Run vexlor in the board's folder, where vexset writes VEXLOR11.CFG."},
        {"no configuration", true, false, true,
         "Couldn't find your configuration file!\r\nVexlor: neither CORVANE.CFG nor CONFIG.BBS in " + here +
             " names the message folder. Run vexlor in the board's folder."},
        {"no index", true, true, false,
         "Couldn't open MSGS/MESSAGES.PTR\r\nVexlor: no MESSAGES.PTR in the message folder MSGS/ (" + here +
             "/MSGS)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with none of the three files, so nothing written for the case before
        // can stand in for the missing one.
        for (const char* name : {"VEXLOR11.CFG", "CONFIG.BBS", "MSGS/MESSAGES.PTR"}) fs::remove(name);
        if (c.Settings) WriteFile("VEXLOR11.CFG", VexlorTest::Settings({{10, 10, 0, 10}}));
        if (c.Config) WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
        if (c.Index) WriteFile("MSGS/MESSAGES.PTR", MakeIndex({{1, "01 Jan 90"}}));
        auto before = Snapshot();
        auto [code, out] = PreviewInChild();
        EXPECT_EQ(code, 5);
        EXPECT_EQ(out, c.Line + "\r\n");
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(PreviewTest, ControlBytesOfTheMessageFolderAreShownEscaped) {
    WriteFile("VEXLOR11.CFG", VexlorTest::Settings({{10, 10, 0, 10}}));
    // The folder name holds a real escape byte, which a terminal would obey as "clear screen"; the
    // expected text has the four characters \x1B in its place. The folder does not exist either,
    // which gives the message a different ending from the one for a missing index.
    WriteFile("CORVANE.CFG", CorvaneCfg("\x1b[2J/"));
    auto [code, out] = PreviewInChild();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(out, "Couldn't open \\x1B[2J/MESSAGES.PTR\r\nVexlor: no MESSAGES.PTR in the message folder \\x1B[2J/ "
                   "(which does not exist as seen from " + fs::canonical(".").string() + ").\r\n");
}

TEST_F(PreviewTest, AnIndexChangedBetweenTheReadsIsNoticed) {
    struct Case {
        const char* Name;
        void (*Change)();
        bool Noticed;
    } cases[] = {
        {"unchanged", [] {}, false},
        {"a record marked by the board",
         [] {
             std::string bytes = ReadFile("MSGS/MESSAGES.PTR");
             // The second record's mark, set as another program might set it between the two
             // reads.
             bytes[IndexRecordSize + IsDeletedOffset] = 1;
             WriteFile("MSGS/MESSAGES.PTR", bytes);
         },
         true},
        {"a record appended", [] { WriteFile("MSGS/MESSAGES.PTR", ReadFile("MSGS/MESSAGES.PTR") + MakeRecord({})); },
         true},
        {"a byte the judgement never reads",
         [] {
             std::string bytes = ReadFile("MSGS/MESSAGES.PTR");
             // Flipping a bit guarantees that the byte differs from before, whatever it held.
             bytes[IndexRecordSize + 10] ^= 1;
             WriteFile("MSGS/MESSAGES.PTR", bytes);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Rebuilt for each case, because Change alters the index. Message 3 falls to pass 1 by
        // age, and the two left exceed the maximum of 1, so both passes have work.
        Board(VexlorTest::Settings({{10, 5, 0, 1}}), MakeIndex({{1, "06 Jul 90"}, {1, "06 Jul 90"}, {1, "01 Jan 90"}}));
        Deletion.DeletedCount = 0;
        // The preview's steps are called one by one, so that the change can fall after the
        // report's counts are made and before PreviewMarks reads the index again.
        PrepareToday();
        PreviewOpenIndex();
        PreviewAgePass();
        PreviewRunReport();
        c.Change();
        PreviewMarks();
        EXPECT_EQ(PreviewIndexChanged(), c.Noticed);
    }
    // And the preview then ends with 76, saying so in its last line.
    Board(VexlorTest::Settings({{10, 5, 0, 1}}), MakeIndex({{1, "06 Jul 90"}}));
    // Run in a child because PreviewFinish ends the process; 76 sets this apart from the 5 of a
    // preview that could not begin.
    int code = RunInChild([] {
        PrepareToday();
        PreviewOpenIndex();
        PreviewAgePass();
        PreviewRunReport();
        WriteFile("MSGS/MESSAGES.PTR", ReadFile("MSGS/MESSAGES.PTR") + MakeRecord({}));
        PreviewMarks();
        PreviewFinish();
    });
    EXPECT_EQ(code, 76);
}

TEST_F(PreviewTest, PassOneReasonsNameTheAgeAndTheLimit) {
    struct Case {
        AgeJudgement J;
        const char* Line;
    } cases[] = {
        {{AgeVerdict::OldPublic, 3, 31, 30}, "Area   3 message      12 pass 1: 31 days old, public limit 30 days"},
        {{AgeVerdict::OldPrivate, 200, 8, 7}, "Area 200 message      12 pass 1: 8 days old, private limit 7 days"},
        {{AgeVerdict::ReceivedPrivate, 1, 0, 7},
         "Area   1 message      12 pass 1: received private mail, which the area deletes"},
    };
    for (const Case& c : cases) EXPECT_EQ(AgeMarkLine(12, c.J), c.Line);
    // Indexed by area number, so three entries are needed to reach area 2. The negative maximum
    // must come out with its sign, and the eight-digit message number whole.
    Deletion.MaxMessages.assign(3, 0);
    Deletion.MaxMessages[2] = -5;
    EXPECT_EQ(SurplusMarkLine(12345678, 2), "Area   2 message 12345678 pass 2: surplus over the area's maximum of -5");
}

}  // namespace
