// The two passes of the deletion run: pass 1 marks old and received private
// messages and counts what stays, pass 2 marks each area's surplus from the
// front of the index; then the final index takes its place.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/screen.h"
#include "vexlor/replace.h"
#include "vexlor/vexlor.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"

namespace {

// Every record shows its number, so the text is built in place rather than
// through a string per record.
struct NumberLine {
    char Text[40];
    size_t Length;
};

void Append(NumberLine& line, std::string_view text) {
    size_t n = text.size() < sizeof line.Text - line.Length ? text.size() : sizeof line.Text - line.Length;
    std::memcpy(line.Text + line.Length, text.data(), n);
    line.Length += n;
}

void AppendNumber(NumberLine& line, uint64_t value) {
    char digits[20];
    Append(line, std::string_view(digits, size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)));
}

std::string_view View(const NumberLine& line) { return {line.Text, line.Length}; }

bool HasArea(uint16_t area) { return area != 0 && area <= Deletion.AreaCount; }

// An index holds runs of messages of one date: the text read last is not
// read again. Only the first ten characters count.
uint16_t KnownDateToDay(std::string_view text) {
    DateMemo& memo = Deletion.LastDate;
    std::string_view key = text.substr(0, sizeof memo.Text);
    if (memo.Length == key.size() && std::memcmp(memo.Text, key.data(), key.size()) == 0) return memo.Day;
    memo.Day = DateTextToDay(text);
    memo.Length = uint8_t(key.size());
    std::memcpy(memo.Text, key.data(), key.size());
    return memo.Day;
}

// Whether record n's bad date is not logged yet in this run, which it then
// is. A pass meets the records in order, so its first run only appends.
bool FirstBadDateOf(uint64_t n) {
    std::vector<uint64_t>& logged = Deletion.BadDatesLogged;
    auto at = logged.empty() || logged.back() < n ? logged.end() : std::lower_bound(logged.begin(), logged.end(), n);
    if (at != logged.end() && *at == n) return false;
    logged.insert(at, n);
    return true;
}

void MarkDeleted(uint8_t* record, uint64_t n) {
    record[IsDeletedOffset] = 1;
    ++Deletion.DeletedCount;
    Deletion.LastMarked = n;
}

// The rows a pass shows are written once a block, with the block's last
// values: within a pass the numbers only grow, so the last text of a row
// covers every cell its earlier texts did, and the screen after each block
// is what it would be had every record been shown.
void ShowMarksAndBadDates() {
    if (Deletion.LastMarked) ShowDeleted(Deletion.LastMarked);
    if (Deletion.LastBadDate) ShowBadDate(Deletion.LastBadDate);
    Deletion.LastMarked = Deletion.LastBadDate = 0;
}

void ShowAgeBlock() {
    ShowNumber(8, Deletion.MessageNumber);
    ShowMarksAndBadDates();
}

void ShowCountBlock() {
    ShowNumber(10, Deletion.CountNumber);
    ShowMarksAndBadDates();
}

}  // namespace

void ShowNumber(uint8_t row, uint64_t n) {
    NumberLine line{{}, 0};
    AppendNumber(line, n);
    ScreenWrite(row, 11, -1, View(line));
}

void ShowDeleted(uint64_t n) {
    NumberLine line{{}, 0};
    Append(line, "Deleted message ");
    AppendNumber(line, n);
    ScreenWrite(12, 1, 7, View(line));
}

std::string_view BadDateText(uint64_t n) {
    static NumberLine line;
    line = NumberLine{{}, 0};
    Append(line, "Message ");
    AppendNumber(line, n);
    Append(line, " has a bad date!");
    return View(line);
}

std::string_view ShowBadDate(uint64_t n) {
    std::string_view text = BadDateText(n);
    ScreenWrite(13, 1, 7, text);
    return text;
}

void ReportBadDate(uint64_t n) { WriteErrorLog(BadDateText(n), 0); }

AgeJudgement JudgeAgeRecord(uint8_t* record) {
    AgeJudgement j{AgeVerdict::NoArea, RecordAreaNumber(record), 0, 0};
    // A record of no known area has no settings to judge it by: it passes
    // through as it is.
    if (!HasArea(j.Area)) return j;
    uint16_t day = KnownDateToDay(RecordDateText(record));
    if (day == 0) day = RepairDateText(record + DateTextOffset);
    if (day == 0) {
        j.Verdict = AgeVerdict::BadDate;
        return j;
    }
    if (RecordIsDeleted(record)) {
        j.Verdict = AgeVerdict::WasDeleted;
        return j;
    }
    if (RecordIsKept(record)) {
        j.Verdict = AgeVerdict::Kept;
        return j;
    }
    j.Age = Deletion.Today > day ? uint16_t(Deletion.Today - day) : uint16_t(day - Deletion.Today);
    bool isPrivate = RecordIsPrivate(record);
    j.Limit = isPrivate ? Deletion.PrivateDays[j.Area] : Deletion.PublicDays[j.Area];
    if (j.Age > j.Limit)
        j.Verdict = isPrivate ? AgeVerdict::OldPrivate : AgeVerdict::OldPublic;
    else if (isPrivate && RecordReceiptWord(record) == 0 && Deletion.DeleteReceivedPrivate[j.Area])
        j.Verdict = AgeVerdict::ReceivedPrivate;
    else
        j.Verdict = AgeVerdict::Young;
    if (AgeMarks(j)) record[IsDeletedOffset] = 1;
    return j;
}

bool AgeMarks(const AgeJudgement& j) {
    return j.Verdict == AgeVerdict::OldPublic || j.Verdict == AgeVerdict::OldPrivate ||
           j.Verdict == AgeVerdict::ReceivedPrivate;
}

bool AgeCountsLive(const AgeJudgement& j) { return j.Verdict == AgeVerdict::Kept || j.Verdict == AgeVerdict::Young; }

bool AgeRecord(uint8_t* record) {
    uint64_t n = ++Deletion.MessageNumber;
    // Pass 1 changes only the date text (a repair) and the deleted byte.
    uint8_t date[DateTextField + 1];
    std::memcpy(date, record + DateTextOffset, sizeof date);
    uint8_t deleted = record[IsDeletedOffset];
    AgeJudgement j = JudgeAgeRecord(record);
    if (j.Verdict == AgeVerdict::BadDate) {
        Deletion.LastBadDate = n;
        if (FirstBadDateOf(n)) ReportBadDate(n);
    }
    if (AgeMarks(j)) MarkDeleted(record, Deletion.MessageNumber);
    if (AgeCountsLive(j)) ++Deletion.LiveCount[j.Area];
    return record[IsDeletedOffset] != deleted || std::memcmp(date, record + DateTextOffset, sizeof date) != 0;
}

const PassSteps AgeSteps = {AgeWorkName, AgeRecord, ShowAgeBlock, false};
const PassSteps CountSteps = {CountWorkName, CountRecord, ShowCountBlock, true};

// Its counters were set where it began (BeginPassCounts).
void AgePass() {
    ScreenWrite(8, 1, -1, "Pass 1 -- ");
    CopyPass(AgeSteps);
}

bool TakeSurplus(const uint8_t* record) {
    uint16_t area = RecordAreaNumber(record);
    if (!HasArea(area) || RecordIsDeleted(record) || RecordIsKept(record) || Deletion.LiveCount[area] <= 0) return false;
    --Deletion.LiveCount[area];
    return true;
}

bool CountRecord(uint8_t* record) {
    ++Deletion.CountNumber;
    if (!TakeSurplus(record)) return false;
    MarkDeleted(record, Deletion.CountNumber);
    return true;
}

void CountPass() {
    ScreenWrite(10, 1, -1, "Pass 2 -- ");
    CopyPass(CountSteps);
}

void FinishRun() {
    PlacePassTwo();
    NumberLine line{{}, 0};
    Append(line, "Deleted ");
    AppendNumber(line, Deletion.DeletedCount);
    Append(line, " messages");
    ScreenWrite(15, 1, 7, View(line));
    ScreenCursorMode(0);
    ScreenGotoRC(23, 1);
}
