// The date and the clock: the system date in local time, a monotonic clock
// and a sleep.
#include "platform/dos/dos_clock.h"

#include <ctime>

#include "platform/host/host.h"

namespace {
bool DateFixed = false;
DosDate FixedDate{};
}  // namespace

DosDate DosGetDate() {
    if (DateFixed) return FixedDate;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    DosDate date{};
    date.Year = uint16_t(local.tm_year + 1900);
    date.Month = uint8_t(local.tm_mon + 1);
    date.Day = uint8_t(local.tm_mday);
    date.DayOfWeek = uint8_t(local.tm_wday);
    return date;
}

void DosSetDateForTests(const DosDate* date) {
    DateFixed = date != nullptr;
    if (date) FixedDate = *date;
}

int64_t DosClockMs() { return DosHost.MonotonicMs(); }
void DosSleepMs(uint32_t ms) { DosHost.SleepMs(ms); }
