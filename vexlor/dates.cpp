// Message dates: the board's "dd Mon yy" text as a day number, and the
// repair of the three other forms that some message editors write.
#include <cstring>

#include "platform/charset/ascii.h"
#include "platform/dos/dos_text.h"
#include "vexlor/vexlor.h"

namespace {

constexpr const char* UpperMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* UpperWeekdays[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

bool StartsWith3(std::string_view text, const char* name) {
    return text.size() >= 3 && std::memcmp(text.data(), name, 3) == 0;
}

// Characters `first` to `first + count - 1` (1-based); a range beyond the end
// of the text is shorter or empty, as the board's run-time cuts it.
std::string_view Chars(std::string_view text, size_t first, size_t count) {
    if (first > text.size()) return {};
    return text.substr(first - 1, count);
}

// The run-time's number conversion after leading blanks. The texts
// converted here are two characters long, so the value lies in -9..99.
bool ConvertNumber(std::string_view text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool tooLarge = false;
    return DosTextToInteger(text.substr(i), value, tooLarge);
}

// Upper case of the first three characters, without allocating.
std::string_view Upper3(std::string_view text, char (&out)[3]) {
    size_t n = text.size() < 3 ? text.size() : 3;
    for (size_t i = 0; i < n; ++i) out[i] = AsciiUpper(text[i]);
    return std::string_view(out, n);
}

// The date field as a text of at most DateTextField characters that is
// changed in place: deletion moves the rest forward, insertion keeps at
// most DateTextField characters, and bytes behind the end stay as they were.
struct FieldText {
    uint8_t* Chars;
    size_t Length;
};

void DeleteFront(FieldText& t, size_t count) {
    if (count >= t.Length) {
        t.Length = 0;
        return;
    }
    std::memmove(t.Chars, t.Chars + count, t.Length - count);
    t.Length -= count;
}

void InsertFront(FieldText& t, std::string_view text) {
    size_t total = text.size() + t.Length;
    size_t keep = total > size_t(DateTextField) ? size_t(DateTextField) : total;
    size_t front = text.size() < keep ? text.size() : keep;
    std::memmove(t.Chars + front, t.Chars, keep - front);
    std::memcpy(t.Chars, text.data(), front);
    t.Length = keep;
}

std::string_view View(const FieldText& t) { return {reinterpret_cast<const char*>(t.Chars), t.Length}; }

}  // namespace

// "Dec" is never compared: any text that names no other month is December.
uint16_t MonthNumber(std::string_view text) {
    for (uint16_t m = 0; m < 11; ++m)
        if (StartsWith3(text, MonthNames[m])) return uint16_t(m + 1);
    return 12;
}

bool IsMonthName(std::string_view text) {
    for (const char* name : UpperMonths)
        if (StartsWith3(text, name)) return true;
    return false;
}

bool IsWeekdayName(std::string_view text) {
    for (const char* name : UpperWeekdays)
        if (StartsWith3(text, name)) return true;
    return false;
}

uint16_t DateTextToDay(std::string_view text) {
    int32_t day = 0;
    if (!ConvertNumber(Chars(text, 1, 2), day)) return 0;
    uint16_t month = MonthNumber(Chars(text, 4, 3));
    int32_t year = 0;
    if (!ConvertNumber(Chars(text, 8, 2), year)) return 0;
    // Two-digit years 00..79 are this century; 80..99, and the odd values a
    // sign allows (-9..-1), count from 1900 as they always did.
    int32_t fullYear = (year >= 0 && year <= 79) ? 2000 + year : 1900 + year;
    // Day and year go in as 16-bit words, as the calendar arithmetic takes them.
    return DayNumber(uint16_t(day), month, uint16_t(fullYear));
}

uint16_t RepairDateText(uint8_t* field) {
    FieldText t{field + 1, field[0] > DateTextField ? size_t(DateTextField) : size_t(field[0])};
    bool changed = false;
    char upper[3];
    if (IsWeekdayName(Upper3(View(t), upper))) {
        DeleteFront(t, 4);
        changed = true;
    }
    if (IsMonthName(Upper3(View(t), upper))) {
        DeleteFront(t, 3);
        changed = true;
        InsertFront(t, Deletion.TodayDayText + ' ' + Deletion.TodayMonthText);
    }
    if (t.Length >= 2 && t.Chars[1] == ' ') {
        InsertFront(t, "0");
        changed = true;
    }
    // A length byte beyond the field is read as a full field, and is left as
    // it stands unless the text was rewritten.
    if (changed) field[0] = uint8_t(t.Length);
    return DateTextToDay(View(t));
}
