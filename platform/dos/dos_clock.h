// The date and the clock.
#pragma once

#include <cstdint>

// The system date in local time.
struct DosDate {
    uint16_t Year;
    uint8_t Month;
    uint8_t Day;
    uint8_t DayOfWeek;  // 0 Sunday
};
DosDate DosGetDate();
// Tests may fix the date; nullptr returns to the host clock.
void DosSetDateForTests(const DosDate* date);

int64_t DosClockMs();  // monotonic
void DosSleepMs(uint32_t ms);
