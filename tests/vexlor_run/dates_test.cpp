// Message dates: parsing "dd Mon yy" with the run-time's number rules, the
// century of two-digit years, and the repair of the odd forms in place.
#include <gtest/gtest.h>

#include <cstring>

#include "vexlor/vexlor.h"

namespace {

TEST(MonthNumber, ExactThreeLettersWithCaseElseDecember) {
    const struct {
        const char* Text;
        uint16_t Month;
    } cases[] = {{"Jan", 1}, {"Feb", 2},  {"Mar", 3},  {"Apr", 4},  {"May", 5},   {"Jun", 6},  {"Jul", 7},
                 {"Aug", 8}, {"Sep", 9},  {"Oct", 10}, {"Nov", 11}, {"Dec", 12},  {"DEC", 12}, {"JUN", 12},
                 {"jun", 12}, {"Ju", 12}, {"", 12},    {"Junk", 6},  {"xJan", 12}};
    for (const auto& c : cases) EXPECT_EQ(MonthNumber(c.Text), c.Month) << c.Text;
}

TEST(MonthAndWeekdayNames, UpperCaseFirstThreeCharacters) {
    EXPECT_TRUE(IsMonthName("DEC"));
    EXPECT_TRUE(IsMonthName("JUNE"));
    EXPECT_FALSE(IsMonthName("Jun"));
    EXPECT_FALSE(IsMonthName("JU"));
    EXPECT_TRUE(IsWeekdayName("SAT"));
    EXPECT_TRUE(IsWeekdayName("SUNDAY"));
    EXPECT_FALSE(IsWeekdayName("Sun"));
    EXPECT_FALSE(IsWeekdayName(""));
}

TEST(DateTextToDay, ParsesAsTheRunTimeConvertsNumbers) {
    const struct {
        const char* Text;
        uint16_t Day;
    } cases[] = {
        {"15 Mar 90", 32945},
        {"15 Mar 90 and more", 32945},
        {"15 MAR 90", DayNumber(15, 12, 1990)},  // any other month text is December
        {"31 Feb 90", DayNumber(3, 3, 1990)},    // day and year are not range-checked
        {"00 Jan 90", DayNumber(31, 12, 1989)},
        {" 5 Jul 90", DayNumber(5, 7, 1990)},  // leading blanks are skipped
        {"+5 Jul 90", DayNumber(5, 7, 1990)},
        {"$F Mar 90", 32945},                   // "$" and hexadecimal digits
        {"15 Mar $a", DayNumber(15, 3, 2010)},
        {"15 Mar 9", DayNumber(15, 3, 2009)},   // a short year field is read as it is
        {"15 Mar  9", DayNumber(15, 3, 2009)},
        {"5 Jul 90", 0},                        // a trailing blank is an error
        {"15 Mar 9 ", 0},
        {"15 Mar 9x", 0},
        {"1a Mar 90", 0},
        {"15 Mar +", 0},                        // a sign without digits
        {"15 Mar $", 0},
        {"   Mar 90", 0},                       // blanks only
        {"15 Mar ", 0},                         // shorter than 8 characters
        {"15", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DateTextToDay(c.Text), c.Day) << '"' << c.Text << '"';
}

TEST(DateTextToDay, YearsUpTo79AreThisCentury) {
    EXPECT_EQ(DateTextToDay("01 Jan 00"), 36524);  // 1 January 2000, a valid date
    EXPECT_EQ(DateTextToDay("02 Jan 00"), 36525);
    EXPECT_EQ(DateTextToDay("10 May 24"), DayNumber(10, 5, 2024));
    EXPECT_EQ(DateTextToDay("01 Jun 79"), DayNumber(1, 6, 2079));
    EXPECT_EQ(DateTextToDay("01 Jan 80"), DayNumber(1, 1, 1980));
    EXPECT_EQ(DateTextToDay("31 Dec 99"), DayNumber(31, 12, 1999));
    // A sign gives years below 0: they count from 1900 as they always did,
    // through the same 16-bit arithmetic.
    EXPECT_EQ(DateTextToDay("15 Mar -1"), DayNumber(15, 3, 1899));
    EXPECT_EQ(DateTextToDay("-1 Jul 90"), DayNumber(uint16_t(-1), 7, 1990));
    // The calendar ends on 6 June 2079: the day after wraps to 0, no date.
    EXPECT_EQ(DateTextToDay("07 Jun 79"), 0);
}

// A 21-byte date field whose bytes behind the text are a known pattern.
struct Field {
    uint8_t Bytes[21];
    explicit Field(const std::string& text, int length = -1) {
        for (int i = 0; i < 21; ++i) Bytes[i] = uint8_t('a' + i);
        std::memcpy(Bytes + 1, text.data(), text.size() > 20 ? 20 : text.size());
        Bytes[0] = uint8_t(length < 0 ? int(text.size()) : length);
    }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(Bytes + 1), Bytes[0] > 20 ? 20 : Bytes[0]); }
};

struct RepairTest : ::testing::Test {
    void SetUp() override {
        Deletion.TodayDayText = "7";
        Deletion.TodayMonthText = "Jul";
    }
};

TEST_F(RepairTest, RewritesTheOddFormsInPlace) {
    const struct {
        const char* Before;
        const char* After;
        uint16_t Day;
    } cases[] = {
        {"Sun 15 Jul 90", "15 Jul 90", DayNumber(15, 7, 1990)},
        {"sun 15 Jul 90", "15 Jul 90", DayNumber(15, 7, 1990)},
        {"5 Jul 90", "05 Jul 90", DayNumber(5, 7, 1990)},
        {"Jun 90", "07 Jul 90", DayNumber(7, 7, 1990)},
        {"jun 90", "07 Jul 90", DayNumber(7, 7, 1990)},
        {"Mon Jun 90", "07 Jul 90", DayNumber(7, 7, 1990)},
        {"Jun 15 90", "07 Jul 15 90", DayNumber(7, 7, 2015)},
        {"Sun", "", 0},
        {"garbage", "garbage", 0},
        {"", "", 0},
        {"x 5 Jul 90", "0x 5 Jul 90", 0},
    };
    for (const auto& c : cases) {
        Field f(c.Before);
        EXPECT_EQ(RepairDateText(f.Bytes), c.Day) << c.Before;
        EXPECT_EQ(f.Text(), c.After) << c.Before;
    }
}

TEST_F(RepairTest, TwoDigitDayOfTodayIsInsertedWhole) {
    Deletion.TodayDayText = "17";
    Field f("Jun 90");
    EXPECT_EQ(RepairDateText(f.Bytes), DayNumber(17, 7, 1990));
    EXPECT_EQ(f.Text(), "17 Jul 90");
}

TEST_F(RepairTest, FullFieldLosesWeekdayAndKeepsBytesBehindTheEnd) {
    Field f("Wed 04 Jul 90 abcdef");
    Field before = f;
    EXPECT_EQ(RepairDateText(f.Bytes), DayNumber(4, 7, 1990));
    EXPECT_EQ(f.Text(), "04 Jul 90 abcdef");
    // Deleting moved the text forward; the four bytes behind its new end
    // still hold what was there.
    EXPECT_EQ(0, std::memcmp(f.Bytes + 17, before.Bytes + 17, 4));
}

TEST_F(RepairTest, InsertionKeepsAtMostTwentyCharacters) {
    Field f("Jun 90 abcdefghijklm");
    EXPECT_EQ(RepairDateText(f.Bytes), DayNumber(7, 7, 1990));
    EXPECT_EQ(f.Text(), "07 Jul 90 abcdefghij");
    EXPECT_EQ(f.Bytes[0], 20);
}

TEST_F(RepairTest, ShortTextLeavesTheRestOfTheFieldAlone) {
    Field f("5 Jul 90");
    Field before = f;
    RepairDateText(f.Bytes);
    EXPECT_EQ(f.Bytes[0], 9);
    EXPECT_EQ(0, std::memcmp(f.Bytes + 10, before.Bytes + 10, 11));
}

TEST_F(RepairTest, LengthByteBeyondTheFieldReadsAsAFullField) {
    Field bad("garbage text here!!!", 200);
    EXPECT_EQ(RepairDateText(bad.Bytes), 0);
    EXPECT_EQ(bad.Bytes[0], 200);  // not rewritten: nothing was changed
    Field weekday("Sun 15 Jul 90 xxxxxx", 255);
    EXPECT_EQ(RepairDateText(weekday.Bytes), DayNumber(15, 7, 1990));
    EXPECT_EQ(weekday.Bytes[0], 16);
    EXPECT_EQ(weekday.Text(), "15 Jul 90 xxxxxx");
}

}  // namespace
