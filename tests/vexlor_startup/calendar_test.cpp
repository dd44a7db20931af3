// Day numbers, month names, number texts, upper case and the date stamp.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/charset/ascii.h"
#include "platform/dos/dos_process.h"
#include "vexlor/vexlor.h"

namespace {

// Walks the whole range that fits 16 bits, from 1 January 1900 as day 0 to 6 June 2079 as day
// 65535, using std::chrono as the independent reference.
TEST(DayNumber, MatchesTheCalendarForEveryDayItCovers) {
    using namespace std::chrono;
    const sys_days epoch = year{1900} / January / 1;
    const sys_days last = year{2079} / June / 6;
    int mismatches = 0;
    for (sys_days d = epoch; d <= last; d += days{1}) {
        year_month_day ymd{d};
        uint16_t got = DayNumber(uint16_t(unsigned(ymd.day())), uint16_t(unsigned(ymd.month())),
                                 uint16_t(int(ymd.year())));
        // Kept as a long, so the reference count itself can't wrap and hide a wrong result.
        long expected = (d - epoch).count();
        // The counter rises only on a mismatch; the first five are printed, and the rest still
        // count towards the final check.
        if (got != expected && ++mismatches <= 5)
            ADD_FAILURE() << int(ymd.year()) << "-" << unsigned(ymd.month()) << "-" << unsigned(ymd.day())
                          << ": " << got << " != " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

// 1900 has no leap day, so 28 February is 58 and 1 March 59; 2000 has one, so 1 March is 36524 +
// 31 + 29 = 36584.
TEST(DayNumber, KnownDaysAndWrapping) {
    const struct {
        uint16_t Day, Month, Year, Number;
    } cases[] = {
        {1, 1, 1900, 0},      {28, 2, 1900, 58},    {1, 3, 1900, 59},    {15, 3, 1990, 32945},
        {1, 1, 2000, 36524},  {1, 3, 2000, 36584},  {6, 6, 2079, 65535}, {7, 6, 2079, 0},  // past the range: wraps
        {0, 1, 1900, 65535},  {31, 2, 1990, 32933},  // not range-checked: 3 March 1990
        {0, 1, 1990, 32871},  // 31 December 1989
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" + std::to_string(c.Day));
        EXPECT_EQ(DayNumber(c.Day, c.Month, c.Year), c.Number);
    }
}

TEST(CalendarTexts, MonthNamesNumbersAndUpperCase) {
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (uint16_t m = 1; m <= 12; ++m) EXPECT_EQ(MonthName(m), names[m - 1]);
    EXPECT_EQ(MonthName(0), "");
    EXPECT_EQ(MonthName(13), "");

    EXPECT_EQ(NumberText(0), "0");
    EXPECT_EQ(NumberText(5), "5");
    // No single 16-bit type holds both this value and 65535 below.
    EXPECT_EQ(NumberText(-32768), "-32768");
    EXPECT_EQ(NumberText(65535), "65535");

    EXPECT_EQ(AsciiUpperText("s"), "S");
    // The brace directly follows z in ASCII, so it catches an upper bound that is one too high.
    EXPECT_EQ(AsciiUpperText("/s-Mix z{}\x81\xE1"), "/S-MIX Z{}\x81\xE1");  // letters a-z only
}

TEST(CalendarTexts, DateStampIsMonthDayYear) {
    const struct {
        DosDate Date;
        const char* Stamp;
    } cases[] = {
        {{1990, 3, 15, 4}, "03/15/90"},
        {{2000, 1, 5, 3}, "01/05/00"},
        {{2079, 12, 31, 0}, "12/31/79"},
    };
    for (const auto& c : cases) {
        DosSetDateForTests(&c.Date);
        EXPECT_EQ(DateStamp(), c.Stamp);
    }
    // EXPECT_EQ doesn't leave the test on failure, so this call is reached even after a wrong
    // stamp.
    DosSetDateForTests(nullptr);
}

}  // namespace
