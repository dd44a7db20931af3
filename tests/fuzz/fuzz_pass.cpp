// A whole deletion run, in-process, over an index of up to 255 records (one
// to three blocks) with settings for up to 210 areas and any date as today.
// The final index is checked against the rules worked out here anew: every
// byte outside the date text and the deleted byte is carried over, a record
// of no known area is untouched, a deleted record stays deleted with its
// byte as it was, a kept record is never marked, and exactly the records
// the age rule, the received rule and each area's surplus name are marked.
#include "common/screen.h"
#include "platform/pc.h"
#include "tests/fuzz/fuzz_support.h"
#include "vexlor/vexlor.h"

namespace {

struct AreaRule {
    uint16_t Public = 0, Private = 0;
    uint8_t Received = 0;
    int16_t Max = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        fuzz::EnterScratchFolder();
        mkdir("MSGS", 0755);
        PcReset(HostProfile);
        ScreenInit();
        // Nobody else writes the fuzzed board: no pauses for the board's
        // writes, no look at other processes.
        DosHost.SleepMs = [](uint32_t) { return 0; };
        DosHost.ListFolder = [](const char*, void (*)(void*, const char*), void*) { return 0; };
    }
    fuzz::Input in{data, size, 0};
    size_t areas = fuzz::TakeByte(in) % 211;
    DosDate today{uint16_t(1980 + fuzz::TakeByte(in) % 100), uint8_t(1 + fuzz::TakeByte(in) % 12), uint8_t(1 + fuzz::TakeByte(in) % 28), 0};
    DosSetDateForTests(&today);
    size_t count = fuzz::TakeByte(in);
    size_t trailing = fuzz::TakeByte(in) % 3 == 0 ? fuzz::TakeByte(in) % IndexRecordSize : 0;

    // Records: their named fields from the input (28 bytes a record), the
    // rest filler.
    std::string index(count * IndexRecordSize + trailing, '\0');
    fuzz::Filler fill{size * 31 + count};
    for (char& c : index) c = char(fuzz::NextFill(fill));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* r = reinterpret_cast<uint8_t*>(&index[i * IndexRecordSize]);
        r[DateTextOffset] = fuzz::TakeByte(in);
        for (int k = 1; k <= DateTextField; ++k) r[DateTextOffset + k] = fuzz::TakeByte(in);
        uint16_t area = uint16_t(fuzz::TakeByte(in) % (areas + 3));  // 0 and past the last area too
        r[AreaNumberOffset] = uint8_t(area);
        r[AreaNumberOffset + 1] = uint8_t(area >> 8);
        r[IsPrivateOffset] = fuzz::TakeByte(in);
        r[IsDeletedOffset] = fuzz::TakeByte(in) % 4 == 0 ? fuzz::TakeByte(in) : 0;
        r[AttributeBitsOffset] = fuzz::TakeByte(in);
        r[ReceiptWordOffset] = fuzz::TakeByte(in) % 2;
        r[ReceiptWordOffset + 1] = 0;
    }
    // Settings: three input bytes an area.
    std::vector<AreaRule> rules(areas + 1);
    std::string settings;
    for (size_t a = 1; a <= areas; ++a) {
        AreaRule& rule = rules[a];
        rule.Public = fuzz::TakeByte(in);
        rule.Private = fuzz::TakeByte(in);
        uint8_t flags = fuzz::TakeByte(in);
        rule.Received = flags & 3;
        rule.Max = int16_t(int8_t(flags) / 4);
        AreaSettings s{rule.Public, rule.Private, rule.Received, rule.Max};
        uint8_t rec[AreaSettingsSize];
        EncodeAreaSettings(s, rec);
        settings.append(reinterpret_cast<char*>(rec), AreaSettingsSize);
    }

    const char config[] = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\nMSGS/\r\n";
    fuzz::PutFile("CONFIG.BBS", config, sizeof config - 1);
    fuzz::PutFile("VEXLOR11.CFG", settings.data(), settings.size());
    fuzz::PutFile("MSGS/MESSAGES.PTR", index.data(), index.size());
    unlink("MSGERR.LOG");

    PrepareToday();
    OpenMessageBase();
    AgePass();
    WriteRunReport();
    CountPass();
    FinishRun();

    // The rules, record by record, on the input.
    size_t used = areas > size_t(MaxAreas) ? size_t(MaxAreas) : areas;
    std::vector<int64_t> live(used + 1, 0);
    std::vector<uint8_t> marked(count, 0), deletedAfterPass1(count, 0);
    std::vector<std::string> fields(count);
    size_t badDates = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(&index[i * IndexRecordSize]);
        uint16_t a = RecordAreaNumber(r);
        std::string field(reinterpret_cast<const char*>(r + DateTextOffset), DateTextField + 1);
        if (a == 0 || a > used) {
            fields[i] = field;
            continue;
        }
        uint16_t day = DateTextToDay(RecordDateText(r));
        if (day == 0) day = RepairDateText(reinterpret_cast<uint8_t*>(field.data()));
        fields[i] = field;
        bool deleted = r[IsDeletedOffset] != 0, kept = RecordIsKept(r), priv = r[IsPrivateOffset] != 0;
        if (day == 0) {
            ++badDates;
            deletedAfterPass1[i] = deleted;
            continue;
        }
        if (!deleted && !kept) {
            uint16_t age = Today > day ? uint16_t(Today - day) : uint16_t(day - Today);
            uint16_t limit = priv ? rules[a].Private : rules[a].Public;
            if (age > limit || (priv && RecordReceiptWord(r) == 0 && rules[a].Received != 0)) marked[i] = 1;
        }
        deletedAfterPass1[i] = deleted || marked[i];
        if (!deletedAfterPass1[i]) ++live[a];
    }
    for (size_t a = 1; a <= used; ++a) live[a] -= rules[a].Max;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(&index[i * IndexRecordSize]);
        uint16_t a = RecordAreaNumber(r);
        if (a == 0 || a > used) continue;
        if (!deletedAfterPass1[i] && !RecordIsKept(r) && live[a] > 0) {
            marked[i] = 1;
            --live[a];
        }
    }

    std::string out = fuzz::GetFile("MSGS/MESSAGES.PTR");
    FUZZ_CHECK(out.size() == count * IndexRecordSize, "the final index is not every whole record");
    FUZZ_CHECK(access("MSGS/MESSAGES.$$$", F_OK) != 0 && access("MSGS/MESSAGES.$$1", F_OK) != 0,
               "a work file stayed");
    FUZZ_CHECK(MessageNumber == count && CountNumber == count, "records counted wrongly");
    uint32_t marks = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* before = &index[i * IndexRecordSize];
        const char* after = &out[i * IndexRecordSize];
        for (size_t b = 0; b < IndexRecordSize; ++b) {
            if (b >= DateTextOffset && b <= DateTextOffset + DateTextField) continue;
            if (b == IsDeletedOffset) continue;
            FUZZ_CHECK(before[b] == after[b], "a byte outside the date text and the deleted byte changed");
        }
        FUZZ_CHECK(std::memcmp(after + DateTextOffset, fields[i].data(), DateTextField + 1) == 0,
                   "the date field is not the repair of the record's own text");
        FUZZ_CHECK(uint8_t(after[DateTextOffset]) <= DateTextField || after[DateTextOffset] == before[DateTextOffset],
                   "a rewritten date length above 20");
        uint8_t was = uint8_t(before[IsDeletedOffset]), now = uint8_t(after[IsDeletedOffset]);
        if (was != 0) {
            FUZZ_CHECK(now == was, "a deleted record changed its deleted byte");
        } else {
            FUZZ_CHECK(now == marked[i], marked[i] ? "a record the rules mark stayed live" : "a record was marked "
                                                                                            "against the rules");
            marks += now;
        }
    }
    FUZZ_CHECK(DeletedCount == marks, "the count of deleted messages is not the records marked");
    std::string log = fuzz::GetFile("MSGERR.LOG");
    size_t reported = 0;
    for (size_t at = 0; (at = log.find("has a bad date!", at)) != std::string::npos; ++at) ++reported;
    FUZZ_CHECK(reported == badDates, "bad dates reported other than the records that have them");
    std::string report = fuzz::GetFile("VEXLOR.LOG");
    size_t lines = 0;
    for (char c : report) lines += c == '\n';
    FUZZ_CHECK(lines == used + 4, "the run report lacks a line per area");
    FUZZ_CHECK(report.ends_with("Total messages: " + std::to_string(count) + "\r\n"), "the report's total");
    return 0;
}
