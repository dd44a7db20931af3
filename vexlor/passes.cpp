// The two passes of the deletion run: pass 1 marks old and received private
// messages and counts what stays, pass 2 marks each area's surplus from the
// front of the index; then the final index takes its place.
#include <cstring>

#include "common/screen.h"
#include "vexlor/vexlor.h"

uint64_t MessageNumber = 0;
uint64_t CountNumber = 0;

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
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && line.Length < sizeof line.Text) line.Text[line.Length++] = digits[--n];
}

std::string_view View(const NumberLine& line) { return {line.Text, line.Length}; }

void ShowNumber(uint8_t row, uint64_t n) {
    NumberLine line{{}, 0};
    AppendNumber(line, n);
    ScreenWrite(row, 11, -1, View(line));
}

bool HasArea(uint16_t area) { return area != 0 && area <= AreaCount; }

void MarkDeleted(uint8_t* record, uint64_t n) {
    record[IsDeletedOffset] = 1;
    ++DeletedCount;
    ShowDeleted(n);
}

}  // namespace

void ShowDeleted(uint64_t n) {
    NumberLine line{{}, 0};
    Append(line, "Deleted message ");
    AppendNumber(line, n);
    ScreenWrite(12, 1, 7, View(line));
}

void ReportBadDate(uint64_t n) {
    NumberLine line{{}, 0};
    Append(line, "Message ");
    AppendNumber(line, n);
    Append(line, " has a bad date!");
    ScreenWrite(13, 1, 7, View(line));
    WriteErrorLog(View(line), 0);
}

void AgeRecord(uint8_t* record) {
    ++MessageNumber;
    ShowNumber(8, MessageNumber);
    // A record of no known area has no settings to judge it by: it passes
    // through as it is.
    uint16_t area = RecordAreaNumber(record);
    if (!HasArea(area)) return;
    uint16_t day = DateTextToDay(RecordDateText(record));
    if (day == 0) day = RepairDateText(record + DateTextOffset);
    if (day == 0) {
        ReportBadDate(MessageNumber);
        return;
    }
    if (!RecordIsDeleted(record) && !RecordIsKept(record)) {
        uint16_t age = Today > day ? uint16_t(Today - day) : uint16_t(day - Today);
        bool isPrivate = RecordIsPrivate(record);
        uint16_t limit = isPrivate ? PrivateDays[area] : PublicDays[area];
        if (age > limit || (isPrivate && RecordReceiptWord(record) == 0 && DeleteReceivedPrivate[area]))
            MarkDeleted(record, MessageNumber);
    }
    if (!RecordIsDeleted(record)) ++LiveCount[area];
}

void AgePass() {
    MessageNumber = 0;
    ScreenWrite(8, 1, -1, "Pass 1 -- ");
    RunBlockLoop(AgeRecord, AgeWorkName);
}

void CountRecord(uint8_t* record) {
    ++CountNumber;
    ShowNumber(10, CountNumber);
    uint16_t area = RecordAreaNumber(record);
    if (!HasArea(area)) return;
    if (!RecordIsDeleted(record) && !RecordIsKept(record) && LiveCount[area] > 0) {
        --LiveCount[area];
        MarkDeleted(record, CountNumber);
    }
}

void CountPass() {
    CountNumber = 0;
    ScreenWrite(10, 1, -1, "Pass 2 -- ");
    RunBlockLoop(CountRecord, CountWorkName);
}

const PassSteps CountSteps = {CountWorkName, CountRecord, RestartCountPass, CountPass, nullptr, nullptr};

void FinishRun() {
    ReplaceIndex(CountSteps);
    NumberLine line{{}, 0};
    Append(line, "Deleted ");
    AppendNumber(line, DeletedCount);
    Append(line, " messages");
    ScreenWrite(15, 1, 7, View(line));
    ScreenCursorMode(0);
    ScreenGotoRC(23, 1);
}
