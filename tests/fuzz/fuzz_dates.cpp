// The date parse and the repair of a 21-byte date field, on any bytes and
// any day of the year as today: the repair stays inside the field, leaves
// the length byte at 0 to 20 when it rewrites the text, and gives the day
// number of the text it leaves; the parse reads no more than 9 characters.
#include "tests/fuzz/fuzz_support.h"
#include "vexlor/vexlor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size, 0};
    Deletion.TodayDayText = NumberText(1 + fuzz::TakeByte(in) % 31);
    Deletion.TodayMonthText = MonthName(uint16_t(1 + fuzz::TakeByte(in) % 12));

    // A whole index record, with the input in its date field.
    uint8_t record[IndexRecordSize];
    fuzz::Filler fill{size};
    for (uint8_t& b : record) b = fuzz::NextFill(fill);
    uint8_t* field = record + DateTextOffset;
    for (int i = 0; i <= DateTextField && !fuzz::InputEmpty(in); ++i) field[i] = fuzz::TakeByte(in);
    uint8_t before[IndexRecordSize];
    std::memcpy(before, record, sizeof record);

    std::string_view text = RecordDateText(record);
    FUZZ_CHECK(text.size() <= size_t(DateTextField), "a date text longer than its field");
    uint16_t parsed = DateTextToDay(text);
    FUZZ_CHECK(parsed == DateTextToDay(text.substr(0, 9)), "the parse looked past character 9");
    uint16_t month = MonthNumber(text.substr(text.size() > 3 ? 3 : text.size()));
    FUZZ_CHECK(month >= 1 && month <= 12, "a month outside 1..12");

    uint16_t repaired = RepairDateText(field);
    for (size_t i = 0; i < sizeof record; ++i) {
        if (i >= DateTextOffset && i <= DateTextOffset + DateTextField) continue;
        FUZZ_CHECK(record[i] == before[i], "the repair wrote outside the date field");
    }
    bool changed = std::memcmp(field, before + DateTextOffset, DateTextField + 1) != 0;
    if (changed) FUZZ_CHECK(field[0] <= DateTextField, "a rewritten length byte above 20");
    if (before[DateTextOffset] <= DateTextField) FUZZ_CHECK(field[0] <= DateTextField, "the length grew past 20");
    FUZZ_CHECK(repaired == DateTextToDay(RecordDateText(record)), "the repair's day number is not its text's");
    if (!changed) FUZZ_CHECK(repaired == parsed, "an unchanged text parses differently");
    return 0;
}
