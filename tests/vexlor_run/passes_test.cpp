// The per-record decisions of both passes, on records in memory.
#include <gtest/gtest.h>

#include "tests/vexlor_run/run_fixture.h"

namespace {

// Hands single index records, built in memory, to AgeRecord or CountRecord and compares every
// byte, the counters and the screen rows with what each record should leave behind. The limits are
// put straight into Deletion, so no settings file or index is written. The age pass raises an
// area's LiveCount for a record that stays, while the count pass reads the same field as a surplus
// and lowers it with each mark. Counters run on from record to record within a test, so the order
// of the cases matters. ShowBlock must come before a look at the screen.
struct PassTest : RunTest {
    void SetUp() override {
        RunTest::SetUp();
        // Area 1: public 10 days, private 5, received private mail goes.
        // Area 2: public 0 days, private 3, received private mail stays.
        Deletion.AreaCount = 2;
        // The per-area arrays are indexed by the area number itself, so entry 0 is unused and two
        // areas need three entries.
        Deletion.PublicDays[1] = 10;
        Deletion.PrivateDays[1] = 5;
        Deletion.DeleteReceivedPrivate[1] = true;
        Deletion.PublicDays[2] = 0;
        Deletion.PrivateDays[2] = 3;
        Deletion.MaxMessages.assign(3, 0);
        Deletion.LiveCount.assign(3, 0);
        // One day in two forms that must agree: ages are counted from the number, and the texts
        // match what a repaired date receives.
        Deletion.Today = DayNumber(7, 7, 1990);
        Deletion.TodayDayText = "7";
        Deletion.TodayMonthText = "Jul";
    }
};

TEST_F(PassTest, AgePassDecidesEachRecord) {
    // Passed and Foreign expect the same thing, an unchanged record that is not counted; the two
    // names only tell the reader why.
    enum Outcome { Live, Marked, Passed, BadDate, Foreign };
    // Age must exceed the limit: 27 June is 10 days before 7 July and stays, 26 June is 11 and
    // goes. The cases also fix the order of the checks. Area 0 with a garbage date logs nothing,
    // so the area is tested before the date, and a deleted record with a bad date is still
    // reported, so the date comes before the deleted byte.
    const struct {
        const char* What;
        Msg Record;
        Outcome Result;
        const char* RepairedDate = nullptr;  // the date text the record leaves with
    } cases[] = {
        {"public exactly at its limit", {1, "27 Jun 90"}, Live},
        {"public one day older", {1, "26 Jun 90"}, Marked},
        {"limit 0: dated today", {2, "07 Jul 90"}, Live},
        {"limit 0: dated yesterday", {2, "06 Jul 90"}, Marked},
        {"three days ahead is three days old", {2, "10 Jul 90", 1}, Live},
        {"four days ahead", {2, "11 Jul 90", 1}, Marked},
        {"received private, area deletes them", {1, "07 Jul 90", 1, 0, 0, 0}, Marked},
        {"received private, area keeps them", {2, "07 Jul 90", 1, 0, 0, 0}, Live},
        {"unreceived private", {1, "07 Jul 90", 1, 0, 0, 9}, Live},
        {"public with receipt 0", {1, "07 Jul 90", 0, 0, 0, 0}, Live},
        {"private by any non-zero value", {1, "01 Jul 90", 2}, Marked},
        {"keep bit on an old message", {1, "01 Jan 90", 0, 0, KeepBit}, Live},
        {"other attribute bits do not keep", {1, "01 Jan 90", 0, 0, 0xFE}, Marked},
        {"already deleted", {1, "01 Jan 90", 0, 7}, Passed},
        {"bad date", {1, "garbage"}, BadDate},
        {"deleted with a bad date", {1, "nonsense", 0, 1}, BadDate},
        {"area 0", {0, "garbage"}, Foreign},
        {"area 65535", {65535, "Jun 90"}, Foreign},
        {"area beyond the settings", {3, "01 Jan 80"}, Foreign},
        {"repaired, then judged", {1, "Mon Jun 90"}, Live, "07 Jul 90"},
    };
    std::string expectedLog;
    uint32_t live[3] = {0, 0, 0};
    uint32_t marked = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // AgeRecord advances MessageNumber itself, so case 0 is message 1.
        uint32_t n = uint32_t(i + 1);
        std::string before = MakeRecord(c.Record, n);
        std::string record = before;
        uint8_t* r = reinterpret_cast<uint8_t*>(record.data());
        AgeRecord(r);
        AgeSteps.ShowBlock();  // the screen as it stands after a block that ends here
        EXPECT_EQ(Deletion.MessageNumber, n);
        // The first ten characters are the label "Pass 1 -- ".
        EXPECT_EQ(Shown(8).substr(10), std::to_string(n));
        std::string expected = before;
        if (c.Result == Marked) {
            expected[IsDeletedOffset] = 1;
            ++marked;
            EXPECT_EQ(Shown(12), "Deleted message " + std::to_string(n)) << c.What;
        }
        // Only areas 1 and 2 have Live cases, which keeps the index within the three entries.
        if (c.Result == Live) ++live[c.Record.Area];
        if (c.Result == BadDate) {
            EXPECT_EQ(Shown(13), "Message " + std::to_string(n) + " has a bad date!") << c.What;
            expectedLog += "     Message " + std::to_string(n) + " has a bad date!\r\n";
        }
        // The date is a length byte followed by its text. "Mon Jun 90" has ten characters and "07
        // Jul 90" nine, so the length drops to 9 and the tenth old character must stay as it was.
        if (c.RepairedDate) {
            std::string date = c.RepairedDate;
            expected[DateTextOffset] = char(date.size());
            expected.replace(DateTextOffset + 1, date.size(), date);
        }
        EXPECT_TRUE(SameBytes(record, expected)) << c.What;
        EXPECT_EQ(Deletion.DeletedCount, marked) << c.What;
    }
    // The cases leave five live records in area 1 and three in area 2; the one with the keep bit
    // counts as live.
    EXPECT_EQ(Deletion.LiveCount[1], int32_t(live[1]));
    EXPECT_EQ(Deletion.LiveCount[2], int32_t(live[2]));
    std::string log = ReadFile("MSGERR.LOG");
    std::string entries;
    // Picks out only the message entries, each up to and including its line feed, so other text in
    // the log does not matter.
    for (size_t at = log.find("     Message"); at != std::string::npos; at = log.find("     Message", at + 1))
        entries += log.substr(at, log.find('\n', at) + 1 - at);
    EXPECT_EQ(entries, expectedLog);
}

// The padded day is written even though the record counts neither as live nor as deleted by this
// run.
TEST_F(PassTest, RepairOfADeletedRecordStillReachesTheIndex) {
    std::string record = MakeRecord({1, "5 Jul 90", 0, 1});
    AgeRecord(reinterpret_cast<uint8_t*>(record.data()));
    EXPECT_EQ(RecordDateText(reinterpret_cast<uint8_t*>(record.data())), "05 Jul 90");
    EXPECT_EQ(Deletion.LiveCount[1], 0);
    EXPECT_EQ(Deletion.DeletedCount, 0u);
}

TEST_F(PassTest, CountersGoBeyondSixteenBits) {
    // One more message gives 65536, which a 16-bit counter would show as 0.
    Deletion.MessageNumber = 65535;
    std::string record = MakeRecord({1, "01 Jan 90"});
    AgeRecord(reinterpret_cast<uint8_t*>(record.data()));
    AgeSteps.ShowBlock();
    EXPECT_EQ(Deletion.MessageNumber, 65536u);
    EXPECT_EQ(Shown(8).substr(10), "65536");
    EXPECT_EQ(Shown(12), "Deleted message 65536");
    Deletion.LiveCount[2] = 40000;
    std::string keep = MakeRecord({2, "07 Jul 90"});
    AgeRecord(reinterpret_cast<uint8_t*>(keep.data()));
    EXPECT_EQ(Deletion.LiveCount[2], 40001);
}

// The surplus of 2 goes to the fourth and seventh records, 2 to 1 to 0, so the eighth stays. A
// negative surplus marks nothing and is left at -3.
TEST_F(PassTest, CountPassMarksTheFirstSurplusRecordsOfEachArea) {
    Deletion.LiveCount[1] = 2;   // surplus
    Deletion.LiveCount[2] = -3;  // below its maximum
    const struct {
        Msg Record;
        bool Marked;
    } cases[] = {
        {{1, "07 Jul 90", 0, 0, KeepBit}, false},  // kept: passed over, surplus stays
        {{1, "07 Jul 90", 0, 1}, false},           // already deleted
        {{2, "07 Jul 90"}, false},
        {{1, "garbage"}, true},  // dates are not looked at
        {{0, "07 Jul 90"}, false},
        {{65535, "07 Jul 90"}, false},
        {{1, "07 Jul 90", 1, 0, 0, 0}, true},
        {{1, "07 Jul 90"}, false},  // surplus spent
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string before = MakeRecord(cases[i].Record, uint32_t(i));
        std::string record = before;
        CountRecord(reinterpret_cast<uint8_t*>(record.data()));
        CountSteps.ShowBlock();
        EXPECT_EQ(Deletion.CountNumber, i + 1);
        EXPECT_EQ(Shown(10).substr(10), std::to_string(i + 1));
        if (cases[i].Marked) {
            before[IsDeletedOffset] = 1;
            EXPECT_EQ(Shown(12), "Deleted message " + std::to_string(i + 1));
        }
        EXPECT_TRUE(SameBytes(record, before)) << i;
    }
    EXPECT_EQ(Deletion.LiveCount[1], 0);
    EXPECT_EQ(Deletion.LiveCount[2], -3);
    EXPECT_EQ(Deletion.DeletedCount, 2u);
}

}  // namespace
