// The deletion program's global state and its named steps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"
#include "platform/dos.h"

// Settings tables, entries 1..200 (index 0 unused).
extern uint16_t AreaCount;
extern std::array<uint16_t, MaxAreas + 1> PublicDays;
extern std::array<uint16_t, MaxAreas + 1> PrivateDays;
extern std::array<bool, MaxAreas + 1> DeleteReceivedPrivate;
extern std::vector<int16_t> MaxMessages;  // AreaCount + 1 entries
extern std::vector<int32_t> LiveCount;    // AreaCount + 1 entries; 32-bit so large areas count right

extern uint32_t DeletedCount;  // 32-bit so an index beyond 65535 records counts right
extern uint16_t Today;         // day number
extern std::string TodayDayText;
extern std::string TodayMonthText;

// Start-up and modes.
void ShowBanner();
void PrepareToday();
void LoadSettings();
void ChooseMode();
void ListSettings();
void ShowUsage();
// The texts they show: banner line 1 to 6, and the settings listing's lines.
std::string BannerLine(int n);
std::vector<std::string> SettingsListing();

// Helpers.
std::string UpperText(std::string_view text);
uint16_t DayNumber(uint16_t day, uint16_t month, uint16_t year);
std::string MonthName(uint16_t month);
std::string NumberText(int64_t value);
std::string DateStamp();

// Error log; code 5 aborts the program with that exit code.
void WriteErrorLog(std::string_view message, uint8_t code);

// The deletion run.
extern std::string MessagePath;
extern RecordFile IndexFile;
extern RecordFile WorkFile;
extern uint32_t MessageNumber;

void OpenMessageBase();
std::string MessageDirectory();
std::string CorvaneCfgDirectory();
std::string ConfigBbsDirectory();
void AgePass();
void WriteRunReport();
void CountPass();
void FinishRun();
void ShowDeleted(uint32_t n);
void ReportBadDate(uint32_t n);

// Message dates.
constexpr int DateTextField = 20;
uint16_t MonthNumber(std::string_view text);
bool IsMonthName(std::string_view text);
bool IsWeekdayName(std::string_view text);
uint16_t DateTextToDay(std::string_view text);
// `field` is the 21-byte date field of an index record: length byte, 20 characters.
uint16_t RepairDateText(uint8_t* field);
