// The run report's lines and widths, and the turn of live counts into
// surpluses.
#include <gtest/gtest.h>

#include "tests/vexlor_run/run_fixture.h"
#include "platform/dos/dos_records.h"

namespace {

// Checks the text of single report lines, then runs WriteRunReport on a board set up as if the age
// pass had just ended. That step prints the live count of each area and leaves the count less the
// area's maximum in LiveCount for the count pass to spend. It also puts the finished work file in
// the index's place and opens the next one, so both files must be open before it is called.
TEST(RunReportLine, WidthsAndTheDeletePart) {
    const struct {
        uint16_t Area;
        int32_t Live, Surplus;
        const char* Line;
    } cases[] = {
        {1, 57, -43, "Area   1 has    57 active messages.  "},
        {2, 130, 30, "Area   2 has   130 active messages.  Will delete  30 more."},
        {3, 0, 0, "Area   3 has     0 active messages.  "},
        {4, 100, 0, "Area   4 has   100 active messages.  "},  // exactly at its maximum
        {5, 12, 12, "Area   5 has    12 active messages.  Will delete  12 more."},
        {200, 40000, 39900, "Area 200 has 40000 active messages.  Will delete 39900 more."},
        {7, 123456, 123456, "Area   7 has 123456 active messages.  Will delete 123456 more."},  // wider: whole
        {8, 5, 32773, "Area   8 has     5 active messages.  Will delete 32773 more."},
    };
    for (const auto& c : cases) EXPECT_EQ(RunReportLine(c.Area, c.Live, c.Surplus), c.Line);
}

struct ReportTest : RunTest {};

TEST_F(ReportTest, ReportFileAndSurplusesThenTheIndexIsReplaced) {
    SetDate({1990, 3, 15, 4});
    Board(VexlorTest::Settings({{30, 30, 0, 100}, {30, 30, 0, 100}, {30, 30, 0, -5}}), MakeIndex({{1}, {2}}));
    PrepareToday();
    OpenMessageBase();
    WriteFile("MSGS/MESSAGES.$$$", MakeIndex({{3}}));  // what pass 1 would have written
    Deletion.WorkFile.Size = 1;
    Deletion.LiveCount[1] = 57;
    Deletion.LiveCount[2] = 130;
    Deletion.LiveCount[3] = 0;
    Deletion.MessageNumber = 240;
    WriteRunReport();
    EXPECT_EQ(ReadFile("VEXLOR.LOG"),
              "Vexlor log file -- Created on 03/15/90\r\n"
              "\r\n"
              "Area   1 has    57 active messages.  \r\n"
              "Area   2 has   130 active messages.  Will delete  30 more.\r\n"
              "Area   3 has     0 active messages.  Will delete   5 more.\r\n"
              "\r\n"
              "Total messages: 240\r\n");
    EXPECT_EQ(Deletion.LiveCount[1], -43);
    EXPECT_EQ(Deletion.LiveCount[2], 30);
    EXPECT_EQ(Deletion.LiveCount[3], 5);
    EXPECT_EQ(Shown(9), "VEXLOR.LOG written successfully.");
    // The work file of pass 1 is the index now, open for pass 2 with an
    // empty MESSAGES.$$1 beside it; the index it replaced is held at
    // MESSAGES.$$$ until pass 2's result is in place.
    EXPECT_EQ(ReadFile("MSGS/MESSAGES.PTR"), MakeIndex({{3}}));
    EXPECT_TRUE(RecordIsOpen(Deletion.Replacement.Replaced));
    EXPECT_EQ(ReadFile("MSGS/MESSAGES.$$$"), MakeIndex({{1}, {2}}));
    EXPECT_TRUE(std::filesystem::exists("MSGS/MESSAGES.$$1"));
    EXPECT_EQ(std::filesystem::file_size("MSGS/MESSAGES.$$1"), 0u);
    EXPECT_TRUE(RecordIsOpen(Deletion.IndexFile));
    EXPECT_TRUE(RecordIsOpen(Deletion.WorkFile));
}

}  // namespace
