// A whole deletion run, in-process, over an index of up to 255 records (one
// to three blocks) with settings for up to 210 areas and any date as today.
// The final index is checked against the rules worked out here anew: every
// byte outside the date text and the deleted byte is carried over, a record
// of no known area is untouched, a deleted record stays deleted with its
// byte as it was, a kept record is never marked, and exactly the records
// the age rule, the received rule and each area's surplus name are marked.
// The run works on files in memory; every file it opens is closed, the
// folders hold only the files a run leaves, and the index that takes the
// old one's place was synced first, its folder after.
#include "common/screen.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/dos/dos_process.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_host.h"
#include "vexlor/vexlor.h"

namespace {

struct AreaRule {
    uint16_t Public = 0, Private = 0;
    uint8_t Received = 0;
    int16_t Max = 0;
};

// What an input makes of the board: the index and settings as the run
// finds them, and each area's rule.
struct Board {
    size_t Areas = 0, Count = 0;
    DosDate Today{};
    std::string Index, Settings;
    std::vector<AreaRule> Rules;
};

// What the rules say the run leaves.
struct Outcome {
    size_t Used = 0;  // areas the run knows
    std::vector<uint8_t> Marked;
    std::vector<std::string> Fields;  // each record's date field after the run
    size_t BadDates = 0;
};

FUZZ_UNTRACED Board ReadInput(const uint8_t* data, size_t size) {
    Board b;
    fuzz::Input in{data, size, 0};
    b.Areas = fuzz::TakeByte(in) % 211;
    b.Today = DosDate{uint16_t(1980 + fuzz::TakeByte(in) % 100), uint8_t(1 + fuzz::TakeByte(in) % 12),
                      uint8_t(1 + fuzz::TakeByte(in) % 28), 0};
    b.Count = fuzz::TakeByte(in);
    size_t trailing = fuzz::TakeByte(in) % 3 == 0 ? fuzz::TakeByte(in) % IndexRecordSize : 0;

    // Records: their named fields from the input (28 bytes a record), the
    // rest filler.
    b.Index.assign(b.Count * IndexRecordSize + trailing, '\0');
    fuzz::Filler fill{size * 31 + b.Count};
    fuzz::FillBytes(fill, b.Index.data(), b.Index.size());
    for (size_t i = 0; i < b.Count; ++i) {
        uint8_t* r = reinterpret_cast<uint8_t*>(&b.Index[i * IndexRecordSize]);
        r[DateTextOffset] = fuzz::TakeByte(in);
        for (int k = 1; k <= DateTextField; ++k) r[DateTextOffset + k] = fuzz::TakeByte(in);
        uint16_t area = uint16_t(fuzz::TakeByte(in) % (b.Areas + 3));  // 0 and past the last area too
        r[AreaNumberOffset] = uint8_t(area);
        r[AreaNumberOffset + 1] = uint8_t(area >> 8);
        r[IsPrivateOffset] = fuzz::TakeByte(in);
        r[IsDeletedOffset] = fuzz::TakeByte(in) % 4 == 0 ? fuzz::TakeByte(in) : 0;
        r[AttributeBitsOffset] = fuzz::TakeByte(in);
        r[ReceiptWordOffset] = fuzz::TakeByte(in) % 2;
        r[ReceiptWordOffset + 1] = 0;
    }
    // Settings: three input bytes an area.
    b.Rules.assign(b.Areas + 1, AreaRule{});
    for (size_t a = 1; a <= b.Areas; ++a) {
        AreaRule& rule = b.Rules[a];
        rule.Public = fuzz::TakeByte(in);
        rule.Private = fuzz::TakeByte(in);
        uint8_t flags = fuzz::TakeByte(in);
        rule.Received = flags & 3;
        rule.Max = int16_t(int8_t(flags) / 4);
        AreaSettings s{rule.Public, rule.Private, rule.Received, rule.Max};
        uint8_t rec[AreaSettingsSize];
        EncodeAreaSettings(s, rec);
        b.Settings.append(reinterpret_cast<char*>(rec), AreaSettingsSize);
    }
    return b;
}

// The rules, record by record, on the input.
FUZZ_UNTRACED Outcome WorkOut(const Board& b) {
    Outcome o;
    o.Used = b.Areas > size_t(MaxAreas) ? size_t(MaxAreas) : b.Areas;
    std::vector<int64_t> live(o.Used + 1, 0);
    std::vector<uint8_t> deletedAfterPass1(b.Count, 0);
    o.Marked.assign(b.Count, 0);
    o.Fields.resize(b.Count);
    for (size_t i = 0; i < b.Count; ++i) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(&b.Index[i * IndexRecordSize]);
        uint16_t a = RecordAreaNumber(r);
        std::string field(reinterpret_cast<const char*>(r + DateTextOffset), DateTextField + 1);
        if (a == 0 || a > o.Used) {
            o.Fields[i] = field;
            continue;
        }
        uint16_t day = DateTextToDay(RecordDateText(r));
        if (day == 0) day = RepairDateText(reinterpret_cast<uint8_t*>(field.data()));
        o.Fields[i] = field;
        bool deleted = r[IsDeletedOffset] != 0, kept = RecordIsKept(r), priv = r[IsPrivateOffset] != 0;
        if (day == 0) {
            ++o.BadDates;
            deletedAfterPass1[i] = deleted;
            continue;
        }
        if (!deleted && !kept) {
            uint16_t age = Deletion.Today > day ? uint16_t(Deletion.Today - day) : uint16_t(day - Deletion.Today);
            uint16_t limit = priv ? b.Rules[a].Private : b.Rules[a].Public;
            if (age > limit || (priv && RecordReceiptWord(r) == 0 && b.Rules[a].Received != 0)) o.Marked[i] = 1;
        }
        deletedAfterPass1[i] = deleted || o.Marked[i];
        if (!deletedAfterPass1[i]) ++live[a];
    }
    for (size_t a = 1; a <= o.Used; ++a) live[a] -= b.Rules[a].Max;
    for (size_t i = 0; i < b.Count; ++i) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(&b.Index[i * IndexRecordSize]);
        uint16_t a = RecordAreaNumber(r);
        if (a == 0 || a > o.Used) continue;
        if (!deletedAfterPass1[i] && !RecordIsKept(r) && live[a] > 0) {
            o.Marked[i] = 1;
            --live[a];
        }
    }
    return o;
}

// The files the run left, against the outcome.
FUZZ_UNTRACED void CheckRun(const Board& b, const Outcome& o) {
    auto index = memhost::Find("MSGS/MESSAGES.PTR");
    FUZZ_CHECK(index && !index->Folder, "no index after the run");
    const std::string& out = index->Bytes;
    FUZZ_CHECK(out.size() == b.Count * IndexRecordSize, "the final index is not every whole record");
    FUZZ_CHECK(!memhost::Exists("MSGS/MESSAGES.$$$") && !memhost::Exists("MSGS/MESSAGES.$$1"), "a work file stayed");
    FUZZ_CHECK(memhost::Files.Handles.empty(), "a file the run opened stayed open");
    FUZZ_CHECK((memhost::Names("MSGS") == std::vector<std::string>{"MESSAGES.PTR"}),
               "another file in the message folder");
    std::vector<std::string> top{"CONFIG.BBS", "MSGERR.LOG", "MSGS", "VEXLOR.LOG", "VEXLOR11.CFG"};
    if (o.BadDates == 0) top.erase(top.begin() + 1);
    FUZZ_CHECK(memhost::Names("") == top, "the board folder holds other files than a run leaves");
    FUZZ_CHECK(memhost::Files.UnsyncedReplaces == 0, "a file took another's place before its data was synced");
    FUZZ_CHECK(!memhost::Find("MSGS")->Dirty, "the message folder was not synced after the index was replaced");
    FUZZ_CHECK(Deletion.MessageNumber == b.Count && Deletion.CountNumber == b.Count, "records counted wrongly");
    // Bytes the run may change: the date field and the deleted byte.
    constexpr size_t dateEnd = DateTextOffset + DateTextField + 1;
    static_assert(dateEnd <= IsDeletedOffset);
    uint32_t marks = 0;
    for (size_t i = 0; i < b.Count; ++i) {
        const char* before = &b.Index[i * IndexRecordSize];
        const char* after = &out[i * IndexRecordSize];
        FUZZ_CHECK(std::memcmp(before, after, DateTextOffset) == 0 &&
                       std::memcmp(before + dateEnd, after + dateEnd, IsDeletedOffset - dateEnd) == 0 &&
                       std::memcmp(before + IsDeletedOffset + 1, after + IsDeletedOffset + 1,
                                   IndexRecordSize - IsDeletedOffset - 1) == 0,
                   "a byte outside the date text and the deleted byte changed");
        FUZZ_CHECK(std::memcmp(after + DateTextOffset, o.Fields[i].data(), DateTextField + 1) == 0,
                   "the date field is not the repair of the record's own text");
        FUZZ_CHECK(uint8_t(after[DateTextOffset]) <= DateTextField || after[DateTextOffset] == before[DateTextOffset],
                   "a rewritten date length above 20");
        uint8_t was = uint8_t(before[IsDeletedOffset]), now = uint8_t(after[IsDeletedOffset]);
        if (was != 0) {
            FUZZ_CHECK(now == was, "a deleted record changed its deleted byte");
        } else {
            FUZZ_CHECK(now == o.Marked[i], o.Marked[i] ? "a record the rules mark stayed live"
                                                       : "a record was marked against the rules");
            marks += now;
        }
    }
    FUZZ_CHECK(Deletion.DeletedCount == marks, "the count of deleted messages is not the records marked");
    std::string log = memhost::GetFile("MSGERR.LOG");
    size_t reported = 0;
    for (size_t at = 0; (at = log.find("has a bad date!", at)) != std::string::npos; ++at) ++reported;
    FUZZ_CHECK(reported == o.BadDates, "bad dates reported other than the records that have them");
    std::string report = memhost::GetFile("VEXLOR.LOG");
    size_t lines = 0;
    for (char c : report) lines += c == '\n';
    FUZZ_CHECK(lines == o.Used + 4, "the run report lacks a line per area");
    FUZZ_CHECK(report.ends_with("Total messages: " + std::to_string(b.Count) + "\r\n"), "the report's total");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        PcReset(HostProfile);
        ScreenInit();
        // Nobody else writes the fuzzed board: no look at other processes.
        DosHost.OpenFolder = [](const char* path) -> void* {
            if (std::string_view(path).starts_with("/proc")) {
                errno = ENOENT;
                return nullptr;
            }
            return DosHostDefault.OpenFolder(path);
        };
    }
    Board board = ReadInput(data, size);
    DosSetDateForTests(&board.Today);
    memhost::Reset();
    const char config[] = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\nMSGS/\r\n";
    memhost::PutFile("CONFIG.BBS", std::string(config, sizeof config - 1));
    memhost::PutFile("VEXLOR11.CFG", board.Settings);
    memhost::PutFile("MSGS/MESSAGES.PTR", board.Index);

    memhost::Install();
    PrepareToday();
    OpenMessageBase();
    AgePass();
    WriteRunReport();
    CountPass();
    FinishRun();
    CloseErrorLog();  // as the program's end does
    DosReleaseFolderLocks();
    memhost::Restore();

    CheckRun(board, WorkOut(board));
    memhost::Release();
    return 0;
}
