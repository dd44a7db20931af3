// vexmkboard: writes a whole sample board directory from a seed, for trying
// out and testing the programs: the area settings, the board's configuration
// file, its area file and a message index with a realistic mix of messages.
// A host tool: it writes plain host files and is not one of the DOS programs;
// it takes only the record layouts from their headers.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_files.h"
#include "common/settings.h"
#include "platform/charset/ascii.h"

namespace chrono = std::chrono;
namespace fs = std::filesystem;

namespace {

// ---- options -------------------------------------------------------------

enum ConfigKind { ConfigCorvane, ConfigBbs };

// ParseOptions fills this once and every later step reads it unchanged. Records may be 0, Areas is
// at least 1, and Today holds a real day within FirstDay..LastDay by the time ParseOptions
// returns.
struct BoardOptions {
    std::string Dir = ".";
    uint32_t Records = 1000;
    uint32_t Areas = 10;
    uint64_t Seed = 1;
    int32_t Today = -1;  // days since 1970-01-01; -1: the host date
    uint32_t Span = 730;  // the oldest message is about this many days old
    ConfigKind Config = ConfigCorvane;
    std::string MsgDir = "MSGS/";
    bool WriteSettings = true;
    bool WriteConfig = true;
    bool WriteAreas = true;
    bool WriteIndex = true;
    bool OldSettings = false;  // release 1.0's VEXLOR.CFG in place of VEXLOR11.CFG
    bool Force = false;
    bool Quiet = false;
};

const char* const UsageText =
    "usage: vexmkboard [options]\n"
    "Writes a sample board into a directory: VEXLOR11.CFG, CORVANE.CFG or\n"
    "CONFIG.BBS, MSGINFO.SYS, and MESSAGES.PTR in the message directory.\n"
    "The same options and seed always give the same files.\n"
    "\n"
    "  --dir D            board directory, created if missing (default .)\n"
    "  --records N        message index records (default 1000)\n"
    "  --areas A          message areas, 1 to 200 (default 10)\n"
    "  --seed S           seed of the generator (default 1)\n"
    "  --today YYYY-MM-DD the date the ages count from (default: today)\n"
    "  --span DAYS        age of the oldest messages (default 730)\n"
    "  --config KIND      corvane (CORVANE.CFG) or configbbs (CONFIG.BBS);\n"
    "                     default corvane\n"
    "  --msgdir TEXT      message directory as stored in the configuration,\n"
    "                     at most 20 characters ending in / or \\; relative\n"
    "                     to D, X: names the folder in VEXLOR_DRIVE_X\n"
    "                     (default MSGS/)\n"
    "  --only LIST        write only these files, comma separated:\n"
    "                     settings,config,areas,index\n"
    "  --old-settings     write the settings as release 1.0 kept them,\n"
    "                     VEXLOR.CFG without maximums, for vexconv to\n"
    "                     convert; in place of VEXLOR11.CFG\n"
    "  --force            replace files that already exist\n"
    "  --quiet            print nothing but errors\n";

// Exits with 1 for trouble with files or the environment; UsageError exits with 2, so a script can
// tell the two apart. Nothing is removed on the way out: a file begun before the failure stays.
[[noreturn]] void Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "vexmkboard: %s\n", message.c_str());
    std::exit(code);
}

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "vexmkboard: %s\n(vexmkboard --help lists the options)\n", message.c_str());
    std::exit(2);
}

// Takes plain decimal digits, with no sign and no blanks, and writes value only on success. Twenty
// characters are enough for the largest 64-bit number.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = uint64_t(c - '0');
        // Tests v * 10 + digit > max without letting the product overflow. With max 200, "201"
        // arrives here with v = 20 and digit = 1: (200 - 1) / 10 is 19, so it is refused, while
        // "200" gives 20 and passes. max must be at least 9, or max - digit would wrap; the
        // smallest one passed in this tool is 12.
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// ---- calendar ------------------------------------------------------------

// Days since 1970-01-01 of a date, and back.
int32_t DaysOf(chrono::year_month_day date) { return int32_t(chrono::sys_days(date).time_since_epoch().count()); }
chrono::year_month_day DateOf(int32_t days) { return chrono::year_month_day(chrono::sys_days(chrono::days(days))); }

uint32_t WeekdayOf(int32_t days) {  // 0 Sunday
    return chrono::weekday(chrono::sys_days(chrono::days(days))).c_encoding();
}

// Two-digit years are read as 2000..2079 (00..79) and 1980..1999 (80..99).
const int32_t FirstDay = DaysOf(chrono::year(1980) / 1 / 1);
// These bounds hold for --today and for the host date. FirstDay also stops the span in WriteIndex:
// a message from 1979 would be written as "79" and read back as 2079.
const int32_t LastDay = DaysOf(chrono::year(2079) / 12 / 31);

// The digits must stand at fixed places, so "2024-1-05" is refused for its length. days is written
// only when the whole date is valid.
bool ParseDate(std::string_view text, int32_t& days) {
    uint64_t y = 0, m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    if (!ParseUnsigned(text.substr(0, 4), 9999, y) || !ParseUnsigned(text.substr(5, 2), 12, m) ||
        !ParseUnsigned(text.substr(8, 2), 31, d) || m == 0 || d == 0)
        return false;
    const chrono::year_month_day date{chrono::year(int(y)), chrono::month(unsigned(m)), chrono::day(unsigned(d))};
    if (!date.ok()) return false;  // 2023-02-30
    days = DaysOf(date);
    return true;
}

int32_t HostToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The date is the local one, not UTC, so it matches the calendar of whoever runs the tool.
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections below.
    localtime_r(&now, &local);
    return DaysOf({chrono::year(local.tm_year + 1900), chrono::month(unsigned(local.tm_mon + 1)),
                   chrono::day(unsigned(local.tm_mday))});
}

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const WeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// ---- deterministic random numbers ------------------------------------------

// SplitMix64: fixed arithmetic, so a seed gives the same board everywhere.
struct Random {
    // The whole state of a stream. Each draw advances it, so the order and number of draws decide
    // every value that follows.
    uint64_t State;
};

uint64_t NextRandom(Random& r) {
    // The step is odd, so the state runs through all 2^64 values before it repeats. The unsigned
    // arithmetic wraps by design; the lines below mix the bits of the counter into the result.
    uint64_t z = (r.State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Scales the upper 32 bits of a draw to 0..n-1 by taking the high half of a 64-bit product. An
// upper half of 0x80000000 with n = 10 gives 5 * 2^32, hence 5. It takes one draw whatever n is.
uint32_t RandomBelow(Random& r, uint32_t n) { return uint32_t((NextRandom(r) >> 32) * n >> 32); }

// 220 means 22 percent; 0 cannot succeed and 1000 cannot fail. Either way one draw is used up.
bool Chance(Random& r, uint32_t perThousand) { return RandomBelow(r, 1000) < perThousand; }

// Each draw gives eight bytes and a shorter tail costs one whole draw: 13 bytes take two, the
// second giving five bytes. The copies go through memcpy because a record may start at any
// address.
void FillRandom(Random& r, uint8_t* bytes, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t v = NextRandom(r);
        std::memcpy(bytes + i, &v, 8);
    }
    if (i < size) {
        uint64_t v = NextRandom(r);
        std::memcpy(bytes + i, &v, size - i);
    }
}

// Stores the low byte first whatever the host's byte order, and needs no alignment: the settings
// keep a word at offset 5.
void PutWord(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t(value >> 8);
}

// Length byte and characters; the field keeps whatever lies behind the text.
void PutShortString(uint8_t* at, std::string_view text) {
    // One byte holds the length, so the text may have at most 255 characters, and it must also fit
    // its field; the caller sees to both. The 20-character limit on --msgdir serves this too.
    at[0] = uint8_t(text.size());
    std::memcpy(at + 1, text.data(), text.size());
}

// ---- output files ----------------------------------------------------------

struct OutputFile {
    // Set from OpenOutput until CloseOutput; WriteOutput may be called only in between.
    std::FILE* Handle = nullptr;
    std::string Path;
};

// "wb" empties an existing file at once, so RefuseToReplace has to run before the first call. Path
// is stored first because the error messages of all three functions use it.
void OpenOutput(OutputFile& file, const fs::path& path) {
    file.Path = path.string();
    file.Handle = std::fopen(file.Path.c_str(), "wb");
    if (!file.Handle) Fail("cannot create " + file.Path + ": " + std::strerror(errno));
}

void WriteOutput(OutputFile& file, const void* bytes, size_t size) {
    if (size != 0 && std::fwrite(bytes, 1, size, file.Handle) != size)
        Fail("cannot write " + file.Path + ": " + std::strerror(errno));
}

void CloseOutput(OutputFile& file) {
    // Buffered bytes may reach the disk only now, so a full disk can first show here. Without this
    // check a cut file would pass as complete.
    bool ok = std::fflush(file.Handle) == 0;
    // Kept now, because fclose may change errno before the message is made.
    int error = errno;
    // fclose stands on the left of && so that it runs even when the flush has failed.
    ok = (std::fclose(file.Handle) == 0) && ok;
    if (!ok) Fail("cannot write " + file.Path + ": " + std::strerror(error ? error : errno));
    file.Handle = nullptr;
}

void WriteWholeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    OutputFile file;
    OpenOutput(file, path);
    WriteOutput(file, bytes.data(), bytes.size());
    CloseOutput(file);
}

// ---- the board -------------------------------------------------------------

const char* const AreaNames[] = {
    "General Discussion", "Sysop Corner",     "New Users",        "Programming",
    "Hardware Help",      "Software Reviews", "Buy and Sell",     "Games and Puzzles",
    "Ham Radio",          "Science Fiction",  "Music",            "Movies and TV",
    "Politics",           "Cooking",          "Gardening",        "Travel",
    "Sports Talk",        "Pets",             "Genealogy",        "Photography",
    "Writers Guild",      "Astronomy",        "Classic Cars",     "Local Events",
};
constexpr uint32_t AreaNameCount = sizeof(AreaNames) / sizeof(AreaNames[0]);

// Areas past the end of the list reuse the names with a number. Area 25 has index 24: 24 % 24 = 0
// and 24 / 24 + 1 = 2, so it becomes "General Discussion 2". Area 0 is not allowed, as area - 1
// would wrap.
std::string AreaName(uint32_t area) {  // 1-based
    if (area <= AreaNameCount) return AreaNames[area - 1];
    return std::string(AreaNames[(area - 1) % AreaNameCount]) + " " + std::to_string((area - 1) / AreaNameCount + 1);
}

// main sets the folder and PlanTraffic fills the two vectors. MakeSettings and WriteIndex share
// the weights, which is why an area's maximum is in proportion to the messages it really gets.
struct BoardPlan {
    std::vector<uint32_t> Weight;      // per area (index 0 unused): share of the traffic
    // Holds Areas + 1 entries starting with 0. Each weight is at least 1, so the sums rise
    // strictly and the last one is the total.
    std::vector<uint64_t> Cumulative;  // running sum of the weights
    fs::path MessageFolder;            // host folder of MESSAGES.PTR
};

// Filled while WriteIndex runs and printed by main at the end. ReceivedPrivate is a part of
// Private and BadDates a part of OddDates; Deleted and Keep are drawn independently and may
// overlap with the others.
struct BoardStats {
    uint32_t Private = 0;
    uint32_t ReceivedPrivate = 0;
    uint32_t Deleted = 0;
    uint32_t Keep = 0;
    uint32_t OddDates = 0;
    uint32_t BadDates = 0;
};

// Each area takes exactly two draws, so with the same seed an added area leaves the weights of the
// earlier ones as they were.
void PlanTraffic(const BoardOptions& options, Random& r, BoardPlan& plan) {
    plan.Weight.assign(options.Areas + 1, 0);
    plan.Cumulative.assign(options.Areas + 1, 0);
    for (uint32_t a = 1; a <= options.Areas; ++a) {
        // A few busy areas, many quiet ones, as on a real board.
        uint32_t w = 1 + RandomBelow(r, 8);
        // One area in five is busy on average: its weight is 6 to 48 instead of 1 to 8.
        if (Chance(r, 200)) w *= 6;
        plan.Weight[a] = w;
        plan.Cumulative[a] = plan.Cumulative[a - 1] + w;
    }
}

// Picks an area with a chance in proportion to its weight. With weights 3, 1 and 6 the sums are 0,
// 3, 4, 10, so x from 0 to 2 gives area 1, x = 3 gives area 2 and 4 to 9 give area 3.
uint32_t PickArea(const BoardPlan& plan, Random& r) {
    uint64_t total = plan.Cumulative.back();
    // The total is above 0 because there is at least one area and no weight is 0.
    uint64_t x = (NextRandom(r) >> 11) % total;
    // The search starts at 1, as entry 0 belongs to no area.
    size_t lo = 1, hi = plan.Cumulative.size() - 1;
    while (lo < hi) {  // first area whose running sum exceeds x
        size_t mid = (lo + hi) / 2;
        if (plan.Cumulative[mid] > x) hi = mid; else lo = mid + 1;
    }
    return uint32_t(lo);
}

// Makes one record per area in area order, with the first at offset 0. Every area takes four draws
// in a fixed order, so a new field should draw after the present ones of all areas if existing
// seeds are to keep their values.
std::vector<uint8_t> MakeSettings(const BoardOptions& options, const BoardPlan& plan, Random& r) {
    static const uint16_t publicChoices[] = {30, 45, 60, 90, 120, 180, 365};
    static const uint16_t privateChoices[] = {7, 14, 30, 60};
    std::vector<uint8_t> bytes(size_t(options.Areas) * AreaSettingsSize);
    uint64_t total = plan.Cumulative.back();
    for (uint32_t a = 1; a <= options.Areas; ++a) {
        uint8_t* rec = bytes.data() + size_t(a - 1) * AreaSettingsSize;
        PutWord(rec + 0, publicChoices[RandomBelow(r, 7)]);
        PutWord(rec + 2, privateChoices[RandomBelow(r, 4)]);
        rec[4] = Chance(r, 500) ? 1 : 0;
        // Around the area's share of the index, so that some areas are over
        // their maximum and some are not.
        uint64_t expected = total ? uint64_t(options.Records) * plan.Weight[a] / total : 0;
        // Between 40 and 139 percent of the expected count. With 1000 records, weight 6 and a
        // total of 60, 100 messages are expected; a draw of 25 makes 65 percent, so 65, and the
        // next line turns that into 70.
        uint64_t max = expected * (40 + RandomBelow(r, 100)) / 100;
        // Goes up to the next multiple of ten, even from an exact one: 60 becomes 70 and 0 becomes
        // 10. The maximum is therefore never 0.
        max = (max / 10 + 1) * 10;
        // The largest value that also stays positive when the word is read as signed.
        if (max > 32767) max = 32767;
        PutWord(rec + 5, uint16_t(max));
    }
    return bytes;
}

// Release 1.0's settings, as in the converter's header: each area's record
// without the maximum count that release 1.1 appends.
constexpr const char* OldSettingsName = "VEXLOR.CFG";
// Two words and one byte: what MakeSettings puts at offsets 0, 2 and 4.
constexpr size_t OldSettingsSize = 5;

// Cuts the old form out of finished new settings instead of drawing it anew, so both forms agree
// for the same seed. Ten areas give 50 bytes.
std::vector<uint8_t> OldSettingsOf(const std::vector<uint8_t>& settings) {
    std::vector<uint8_t> old;
    for (size_t at = 0; at + AreaSettingsSize <= settings.size(); at += AreaSettingsSize)
        old.insert(old.end(), settings.begin() + std::ptrdiff_t(at), settings.begin() + std::ptrdiff_t(at + OldSettingsSize));
    return old;
}

std::vector<uint8_t> MakeMsgInfo(const BoardOptions& options, Random& r) {
    std::vector<uint8_t> bytes(size_t(options.Areas) * AreaInfoSize);
    for (uint32_t a = 1; a <= options.Areas; ++a) {
        uint8_t* rec = bytes.data() + size_t(a - 1) * AreaInfoSize;
        // The noise must come before the name, which it would otherwise overwrite. It stays behind
        // the name as well, so a reader has to go by the length byte.
        FillRandom(r, rec, AreaInfoSize);  // the board's own data, unused by the programs
        PutShortString(rec + AreaInfoNameOffset, AreaName(a));
    }
    return bytes;
}

std::vector<uint8_t> MakeCorvaneCfg(const BoardOptions& options) {
    std::vector<uint8_t> bytes(CorvaneCfgRecordSize, 0);
    PutShortString(bytes.data() + 0, "Vexlor Sample Board");
    PutShortString(bytes.data() + 61, "Sample Sysop");
    // Stored exactly as given, backslashes and drive letter included. MessageFolderOf turns its
    // own copy into a host path.
    PutShortString(bytes.data() + CorvaneCfgPathOffset, options.MsgDir);
    return bytes;
}

std::vector<uint8_t> MakeConfigBbs(const BoardOptions& options) {
    // The lines carry no keys, so their order is the format: the message directory has to stay the
    // fourteenth line.
    const std::string lines[] = {
        "Vexlor Sample Board", "Sample Sysop", "Anytown", "COM1", "19200", "8N1", "ATZ", "ATA",
        "60", "30", "10", "Y", "N", options.MsgDir, "FILES/", "DOORS/", "NEWUSER.TXT", "BULLETIN.TXT",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Keeps the last two digits: 7 gives "07" and 105 gives "05".
std::string TwoDigits(uint32_t n) { return {char('0' + n / 10 % 10), char('0' + n % 10)}; }

// FormPlain must stay first with the five odd forms right behind it, since DateTextFor casts a
// number from 1 to 5 to this type.
enum DateForm { FormPlain, FormWeekday, FormBlankDay, FormShortDay, FormMonthYear, FormGarbage };

// The date text of one message: mostly "dd Mon yy", now and then one of the
// odd forms that older board software wrote.
std::string DateTextFor(int32_t days, Random& r, BoardStats& stats) {
    const chrono::year_month_day c = DateOf(days);
    uint32_t dayOfMonth = unsigned(c.day());
    DateForm form = FormPlain;
    // About 3 percent of the messages get an odd form, each of the five being equally likely.
    if (Chance(r, 30)) {
        form = DateForm(1 + RandomBelow(r, 5));
        ++stats.OddDates;
    }
    if ((form == FormBlankDay || form == FormShortDay) && dayOfMonth >= 10) {
        // Maps 10..31 to 1..9: the 10th becomes the 2nd, the 27th the 1st and the 31st the 5th.
        // Month and year stay the same.
        dayOfMonth = 1 + dayOfMonth % 9;  // these forms exist only for one-digit days
        days = DaysOf(c.year() / c.month() / chrono::day(dayOfMonth));
    }
    const std::string yy = TwoDigits(uint32_t(int(c.year()) % 100));
    const std::string month = MonthNames[unsigned(c.month()) - 1];
    const std::string day = TwoDigits(dayOfMonth);
    switch (form) {
        case FormPlain: return day + " " + month + " " + yy;
        case FormWeekday:
            // For example "Mon 05 Jan 98", with the day still in two digits.
            return std::string(WeekdayNames[WeekdayOf(days)]) + " " + day + " " + month + " " + yy;
        // " 5 Jan 98" keeps the nine characters of the plain form, while FormShortDay drops the
        // blank and is one shorter.
        case FormBlankDay: return " " + std::to_string(dayOfMonth) + " " + month + " " + yy;
        case FormShortDay: return std::to_string(dayOfMonth) + " " + month + " " + yy;
        case FormMonthYear: return month + " " + yy;
        // Half of these are a word that is no date and half are empty. Only this form takes a
        // further draw, so the number of draws per message varies.
        case FormGarbage: ++stats.BadDates; return Chance(r, 500) ? "garbage" : "";
    }
    return {};
}

// This size is part of what a seed produces: the noise of a block is drawn before the fields of
// its records, so another size would change the contents of an index that fills more than one
// block.
constexpr size_t BlockRecords = 8192;  // about 3.4 MB per write

void WriteIndex(const BoardOptions& options, const BoardPlan& plan, Random& r, BoardStats& stats) {
    OutputFile file;
    OpenOutput(file, plan.MessageFolder / IndexName);
    std::vector<uint8_t> block(BlockRecords * IndexRecordSize);
    // A long span is cut at the first day that two digits can express. With today at 1981-01-01
    // and a span of 730, the messages start at 1980-01-01 and range is 366.
    const int32_t oldest = std::max(FirstDay, options.Today - int32_t(options.Span));
    const int64_t range = options.Today - oldest;

    uint32_t done = 0;
    // With 0 records the loop does not run and the index is an empty file.
    while (done < options.Records) {
        uint32_t count = std::min<uint32_t>(uint32_t(BlockRecords), options.Records - done);
        // Fills the whole block first; the loop below then sets the fields that matter. Whatever
        // it does not set keeps the noise.
        FillRandom(r, block.data(), size_t(count) * IndexRecordSize);
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t* rec = block.data() + size_t(k) * IndexRecordSize;
            uint32_t position = done + k;
            // Messages come into the index as they are posted: the oldest
            // first, give or take a few days.
            int64_t base = options.Records > 1 ? range * position / (options.Records - 1) : range;
            // The last term shifts the day by -3 to +3. For record 500 of 1000 over 730 days, base
            // is 730 * 500 / 999 = 365, so the message falls 362 to 368 days after the oldest day.
            // A single record counts as the newest.
            int32_t days = oldest + int32_t(base) + int32_t(RandomBelow(r, 7)) - 3;
            // Without this the shift could put the first messages before the oldest day and the
            // last ones after today.
            days = std::clamp(days, oldest, options.Today);

            std::string date = DateTextFor(days, r, stats);
            PutShortString(rec + DateTextOffset, date);

            PutWord(rec + AreaNumberOffset, uint16_t(PickArea(plan, r)));
            bool isPrivate = Chance(r, 220);
            rec[IsPrivateOffset] = isPrivate ? 1 : 0;
            bool deleted = Chance(r, 40);
            rec[IsDeletedOffset] = deleted ? 1 : 0;
            bool keep = Chance(r, 30);
            // Changes the keep bit alone; the other attribute bits stay random.
            rec[AttributeBitsOffset] = uint8_t((rec[AttributeBitsOffset] & ~KeepBit) | (keep ? KeepBit : 0));
            bool received = isPrivate ? Chance(r, 600) : Chance(r, 100);
            // 0 stands for received. The other values run from 1 to 65535, so an unreceived
            // message cannot get 0 by chance.
            uint16_t receipt = received ? 0 : uint16_t(1 + RandomBelow(r, 0xFFFF));
            PutWord(rec + ReceiptWordOffset, receipt);

            stats.Private += isPrivate;
            stats.ReceivedPrivate += isPrivate && received;
            stats.Deleted += deleted;
            stats.Keep += keep;
        }
        WriteOutput(file, block.data(), size_t(count) * IndexRecordSize);
        done += count;
    }
    CloseOutput(file);
}

// Joins one DOS name component to a host folder as the programs would find
// it: an existing entry whose name differs only in case is the one meant.
fs::path JoinComponent(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    // An exact match wins over one that differs in case. A failed lookup counts as no match and
    // goes on to the search below.
    if (name.empty() || name == "." || name == ".." || fs::exists(folder / name, ec)) return folder / name;
    auto lower = [](std::string t) {
        for (char& c : t) c = AsciiLower(c);
        return t;
    };
    // The error-code forms keep a missing or unreadable folder from throwing. The loop then ends
    // at once and the name is used as typed, which lets main create the folder. If several entries
    // match, the first one the host lists is taken.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lower(it->path().filename().string()) == lower(name)) return it->path();
    return folder / name;
}

// The message directory text as the programs would find it, as a host folder.
fs::path MessageFolderOf(const BoardOptions& options) {
    // Relative text starts at the board folder, text with a leading slash at the host's root, and
    // text with a drive letter at the folder named by its variable. With VEXLOR_DRIVE_C=/dos/c,
    // "C:\BBS\MSGS\" leads to /dos/c/BBS/MSGS, or to /dos/c/bbs/MSGS if bbs is what exists there.
    std::string text = options.MsgDir;
    for (char& c : text)
        if (c == '\\') c = '/';
    fs::path folder = options.Dir;
    // isalpha is defined only for unsigned character values, hence the cast.
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(uint8_t(text[0]))) {
        std::string variable = "VEXLOR_DRIVE_";
        variable += AsciiUpper(text[0]);
        const char* root = std::getenv(variable.c_str());
        if (!root || !*root) Fail("--msgdir names drive " + text.substr(0, 2) + ", but " + variable + " is not set");
        folder = root;
        text.erase(0, 2);
    } else if (!text.empty() && text[0] == '/') {
        folder = "/";
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        // Empty parts, from a leading or doubled slash, are skipped.
        if (slash > start) folder = JoinComponent(folder, text.substr(start, slash - start));
        start = slash + 1;
    }
    return folder;
}

// The numbers start above any character code, so they cannot clash with 'h', ':' and '?', which
// getopt_long also returns.
enum OptionId { OptionDir = 256, OptionRecords, OptionAreas, OptionSeed, OptionToday, OptionSpan, OptionConfig,
                OptionMsgDir, OptionOnly, OptionOldSettings, OptionForce, OptionQuiet };

const option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"dir", required_argument, nullptr, OptionDir},
    {"records", required_argument, nullptr, OptionRecords},
    {"areas", required_argument, nullptr, OptionAreas},
    {"seed", required_argument, nullptr, OptionSeed},
    {"today", required_argument, nullptr, OptionToday},
    {"span", required_argument, nullptr, OptionSpan},
    {"config", required_argument, nullptr, OptionConfig},
    {"msgdir", required_argument, nullptr, OptionMsgDir},
    {"only", required_argument, nullptr, OptionOnly},
    {"old-settings", no_argument, nullptr, OptionOldSettings},
    {"force", no_argument, nullptr, OptionForce},
    {"quiet", no_argument, nullptr, OptionQuiet},
    {nullptr, 0, nullptr, 0},
};

// An argument that is no option; the last one may be an option that lacks
// its value.
[[noreturn]] void UnknownArgument(int argc, char** argv, int at) {
    // An unknown option at the very end looks the same as a known one without its value, so the
    // message then names both.
    UsageError((at + 1 < argc ? "unknown option: " : "unknown option or missing value: ") + std::string(argv[at]));
}

// Checks each value as it comes; the rules for the date and the message directory wait until all
// options are read, so that they cover the defaults too. If an option is repeated, the last one
// counts.
void ParseOptions(int argc, char** argv, BoardOptions& options) {
    bool todayGiven = false;
    opterr = 0;  // the messages are our own
    while (true) {
        // getopt_long moves optind on, so the argument's place is kept for the messages.
        const int at = optind;
        // "+": the options end at the first other argument, refused below.
        const int id = getopt_long(argc, argv, "+:h", LongOptions, nullptr);
        if (id == -1) break;
        const std::string_view value = optarg ? optarg : "";
        uint64_t n = 0;
        switch (id) {
            case 'h':
                std::fputs(UsageText, stdout);
                std::exit(0);
            case ':': UsageError("unknown option or missing value: " + std::string(argv[at]));
            case '?': UnknownArgument(argc, argv, at);
            case OptionForce: options.Force = true; break;
            case OptionQuiet: options.Quiet = true; break;
            case OptionOldSettings: options.OldSettings = true; break;
            case OptionDir: {
                if (value.empty()) UsageError("--dir needs a directory");
                options.Dir = value;
                break;
            }
            case OptionRecords: {
                if (!ParseUnsigned(value, UINT32_MAX, n)) UsageError("--records needs a number up to 4294967295");
                options.Records = uint32_t(n);
                break;
            }
            case OptionAreas: {
                // 0 is refused because areas count from 1 and PickArea needs a total above 0.
                if (!ParseUnsigned(value, MaxAreas, n) || n == 0) UsageError("--areas needs a number from 1 to 200");
                options.Areas = uint32_t(n);
                break;
            }
            case OptionSeed: {
                if (!ParseUnsigned(value, UINT64_MAX, n)) UsageError("--seed needs a whole number");
                options.Seed = n;
                break;
            }
            case OptionSpan: {
                if (!ParseUnsigned(value, 36500, n)) UsageError("--span needs a number of days up to 36500");
                options.Span = uint32_t(n);
                break;
            }
            case OptionToday: {
                int32_t days = 0;
                if (!ParseDate(value, days)) UsageError("--today needs a date as YYYY-MM-DD");
                if (days < FirstDay || days > LastDay) UsageError("--today must lie in 1980..2079 (two-digit years)");
                options.Today = days;
                todayGiven = true;
                break;
            }
            case OptionConfig: {
                if (value == "corvane") options.Config = ConfigCorvane;
                else if (value == "configbbs") options.Config = ConfigBbs;
                else UsageError("--config is corvane or configbbs");
                break;
            }
            case OptionMsgDir: {
                options.MsgDir = value;
                break;
            }
            case OptionOnly: {
                // The list replaces the whole choice, so all four are switched off before the
                // named ones are switched on.
                options.WriteSettings = options.WriteConfig = options.WriteAreas = options.WriteIndex = false;
                std::string_view rest = value;
                while (true) {
                    size_t comma = rest.find(',');
                    // Without a comma, substr takes all that is left. An empty item, as in
                    // "config,", matches no name and is refused.
                    std::string_view item = rest.substr(0, comma);
                    if (item == "settings") options.WriteSettings = true;
                    else if (item == "config") options.WriteConfig = true;
                    else if (item == "areas") options.WriteAreas = true;
                    else if (item == "index") options.WriteIndex = true;
                    else UsageError("--only takes settings, config, areas and index, got \"" + std::string(item) + "\"");
                    if (comma == std::string_view::npos) break;
                    rest = rest.substr(comma + 1);
                }
                break;
            }
        }
    }
    if (optind < argc) UnknownArgument(argc, argv, optind);
    if (!todayGiven) {
        // The clock is read only when --today is missing, so a run with a fixed date does not
        // depend on it.
        options.Today = HostToday();
        if (options.Today < FirstDay || options.Today > LastDay)
            UsageError("the host date lies outside 1980..2079; give --today");
    }
    const std::string& m = options.MsgDir;
    if (m.empty() || (m.back() != '/' && m.back() != '\\'))
        UsageError("--msgdir must end with / or \\ (the programs join it to the file names as it stands)");
    if (m.size() > 20) UsageError("--msgdir may hold at most 20 characters (the programs use no more)");
    // Where char is signed, characters from 128 up are negative and would be refused here without
    // the cast.
    for (char c : m)
        if (uint8_t(c) < 32) UsageError("--msgdir may not hold control characters");
}

// Looks at all targets before the first one is written, so a refusal leaves no half-replaced
// board.
void RefuseToReplace(const BoardOptions& options, const std::vector<fs::path>& paths) {
    if (options.Force) return;
    for (const fs::path& p : paths) {
        std::error_code ec;
        if (fs::exists(p, ec))
            Fail(p.string() + " exists; vexmkboard replaces no board files without --force");
    }
}

}  // namespace

int main(int argc, char** argv) {
    BoardOptions options;
    ParseOptions(argc, argv, options);

    // The board folder first: a message folder on a drive may lie inside it
    // (C:\BBS\MSGS\ with the board in .../c/bbs), and is found there by
    // name without regard to case, as the programs would find it.
    const fs::path dir = options.Dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) Fail("cannot create " + dir.string() + ": " + ec.message());
    BoardPlan plan;
    plan.MessageFolder = MessageFolderOf(options);
    const char* configName = options.Config == ConfigCorvane ? CorvaneCfgName : "CONFIG.BBS";

    const char* settingsName = options.OldSettings ? OldSettingsName : SettingsFileName;
    // The files this run will write: the list is first checked against existing files and later
    // printed as the result. Its conditions must match those of the writing steps below.
    std::vector<fs::path> targets;
    if (options.WriteSettings) targets.push_back(dir / settingsName);
    if (options.WriteConfig) targets.push_back(dir / configName);
    if (options.WriteAreas) targets.push_back(dir / AreaFileName);
    if (options.WriteIndex) targets.push_back(plan.MessageFolder / IndexName);
    RefuseToReplace(options, targets);

    if (options.WriteIndex) {
        fs::create_directories(plan.MessageFolder, ec);
        if (ec) Fail("cannot create " + plan.MessageFolder.string() + ": " + ec.message());
        // A half-written index of hundreds of megabytes helps nobody.
        fs::space_info space = fs::space(plan.MessageFolder, ec);
        // Computed in 64 bits, as the record count alone may fill 32. If the host cannot tell the
        // free space, the check is skipped and a full disk shows up while writing.
        uint64_t need = uint64_t(options.Records) * IndexRecordSize;
        if (!ec && space.available < need)
            Fail("not enough room for " + std::to_string(need) + " bytes in " + plan.MessageFolder.string());
    }

    // Every part draws from its own stream, so writing only some files
    // gives the same bytes as writing them all.
    Random traffic{options.Seed * 4 + 0};
    // Each seed owns four neighbouring starts: seed 1 has 4 to 7 and seed 2 has 8 to 11. Changing
    // an offset would change the files of every seed.
    Random settingsRandom{options.Seed * 4 + 1};
    Random areasRandom{options.Seed * 4 + 2};
    Random indexRandom{options.Seed * 4 + 3};
    // Decorrelate the neighbouring stream starts.
    for (Random* r : {&traffic, &settingsRandom, &areasRandom, &indexRandom}) r->State = NextRandom(*r);
    // Runs whatever is to be written, since the settings and the index both need the weights, and
    // must come before either.
    PlanTraffic(options, traffic, plan);

    BoardStats stats;
    if (options.WriteSettings) {
        std::vector<uint8_t> settings = MakeSettings(options, plan, settingsRandom);
        if (options.OldSettings) settings = OldSettingsOf(settings);
        WriteWholeFile(dir / settingsName, settings);
    }
    if (options.WriteConfig)
        WriteWholeFile(dir / configName,
                       options.Config == ConfigCorvane ? MakeCorvaneCfg(options) : MakeConfigBbs(options));
    if (options.WriteAreas) WriteWholeFile(dir / AreaFileName, MakeMsgInfo(options, areasRandom));
    if (options.WriteIndex) WriteIndex(options, plan, indexRandom, stats);

    if (options.WriteConfig && options.Config == ConfigBbs && fs::exists(dir / CorvaneCfgName, ec)) {
        // The deletion program reads CORVANE.CFG first; say so if one is left.
        std::fprintf(stderr, "vexmkboard: note: %s exists and is read before CONFIG.BBS\n",
                     (dir / CorvaneCfgName).string().c_str());
    }

    if (!options.Quiet) {
        const chrono::year_month_day t = DateOf(options.Today);
        std::printf("vexmkboard: board in %s (today %04d-%02u-%02u, seed %llu)\n", dir.string().c_str(), int(t.year()),
                    unsigned(t.month()), unsigned(t.day()), static_cast<unsigned long long>(options.Seed));
        for (const fs::path& p : targets) std::printf("  %s\n", p.string().c_str());
        // The counts come from writing the index and would all be 0 without it.
        if (options.WriteIndex)
            std::printf("  %u records in %u areas: %u private (%u received), %u deleted, %u keep,"
                        " %u odd dates (%u unreadable)\n",
                        unsigned(options.Records), unsigned(options.Areas), unsigned(stats.Private),
                        unsigned(stats.ReceivedPrivate), unsigned(stats.Deleted), unsigned(stats.Keep),
                        unsigned(stats.OddDates), unsigned(stats.BadDates));
    }
    return 0;
}
