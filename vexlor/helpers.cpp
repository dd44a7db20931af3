// Calendar and text helpers of the deletion program.
#include "vexlor/vexlor.h"
#include "platform/dos/dos_process.h"

// Days since 1 January 1900, counting every fourth year as a leap year: exact
// from 1 January 1900 to 6 June 2079. The widths of the intermediate values
// are those of the original arithmetic, so out-of-range input wraps the same.
uint16_t DayNumber(uint16_t day, uint16_t month, uint16_t year) {
    if (year == 1900 && month < 3) return month == 1 ? uint16_t(day - 1) : uint16_t(day + 30);
    uint16_t m, y;
    if (month > 2) {
        m = uint16_t(month - 3);
        y = year;
    } else {
        m = uint16_t(month + 9);
        y = uint16_t(year - 1);
    }
    y = uint16_t(y - 1900);
    uint32_t years = (1461u * uint32_t(y)) / 4u;
    uint16_t months = uint16_t(uint16_t(uint16_t(153u * m) + 2u) / 5u);
    return uint16_t(uint32_t(day) + years + months + 58u);
}

std::string MonthName(uint16_t month) {
    if (month < 1 || month > 12) return {};
    return MonthNames[month - 1];
}

std::string NumberText(int64_t value) { return std::to_string(value); }

std::string RightAligned(std::string_view text, size_t width) {
    std::string line(text.size() < width ? width - text.size() : 0, ' ');
    line += text;
    return line;
}

std::string DateStamp() {
    DosDate date = DosGetDate();
    auto two = [](unsigned v) {
        std::string t = std::to_string(v);
        return t.size() < 2 ? "0" + t : t;
    };
    std::string year = std::to_string(date.Year);
    std::string yy = year.size() >= 4 ? year.substr(2, 2) : two(date.Year % 100u);
    return two(date.Month) + "/" + two(date.Day) + "/" + yy;
}
