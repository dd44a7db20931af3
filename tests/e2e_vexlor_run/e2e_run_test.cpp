// The built program on generated boards, under a fixed date, compared byte
// for byte with a model of the deletion rules written from scratch here:
// the real calendar instead of the program's day arithmetic, plain strings
// instead of in-place field edits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Makes boards with the generator, runs the program on them and checks the files it leaves. Model
// works on a copy of the index bytes taken before the run, reads and repairs dates through DayOf
// and Repair, and returns the index, report and bad-date list to expect. One test compares these
// with a real run; the other compares a preview with a real run on the same board. Both must read
// the index before the program runs, since the run changes it in place of the old one.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// ---- the model -------------------------------------------------------------

struct Date {
    int Year, Month, Day;
};

struct AreaRule {
    unsigned PublicDays, PrivateDays;
    bool DeleteReceived;
    int MaxMessages;
};

// The casts keep a byte of 0x80 or more from being sign-extended into the upper bits: 0x96 0x00
// gives 150.
unsigned Word(const std::string& bytes, size_t at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; }

// Takes seven bytes per area, in area order, so area 1 is rules[0]. Bytes that do not fill a
// record are ignored (16 bytes give two rules), and reading stops at 200 areas. The last word is
// signed, so a maximum may be negative.
std::vector<AreaRule> ReadRules(const std::string& bytes) {
    std::vector<AreaRule> rules;
    for (size_t at = 0; at + 7 <= bytes.size() && rules.size() < 200; at += 7)
        rules.push_back({Word(bytes, at), Word(bytes, at + 2), bytes[at + 4] != 0, int(int16_t(Word(bytes, at + 5)))});
    return rules;
}

bool IsLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Days since 1 January 1900 on the real calendar; the day may lie outside
// its month (31 Feb is 3 March).
long DaysSince1900(int year, int month, int day) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long days = 0;
    for (int y = 1900; y < year; ++y) days += IsLeap(y) ? 366 : 365;
    for (int m = 1; m < month; ++m) days += lengths[m - 1] + (m == 2 && IsLeap(year) ? 1 : 0);
    return days + day - 1;
}

// A number as the board's run-time reads it: blanks in front, a sign, then
// decimal digits or "$" and hex digits, and nothing after them.
std::optional<int> Number(std::string text) {
    while (!text.empty() && text[0] == ' ') text.erase(0, 1);
    int sign = 1;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        if (text[0] == '-') sign = -1;
        text.erase(0, 1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.erase(0, 1);
    }
    if (text.empty()) return std::nullopt;
    // No overflow check is needed, because DayOf passes at most two characters: the largest
    // decimal is 99, and "$F" gives 15. A digit sum with a blank behind it, as in "7 ", is no
    // number.
    int value = 0;
    for (char c : text) {
        int digit = std::isdigit(uint8_t(c)) ? c - '0' : (base == 16 && std::isxdigit(uint8_t(c))) ? std::toupper(c) - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
    }
    return sign * value;
}

// substr throws when the start lies beyond the end; here a text that is too short gives an empty
// part instead, so short dates need no checks by the caller.
std::string Part(const std::string& text, size_t from, size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string();
}

// The day of a date text; nothing when it is not a date.
std::optional<long> DayOf(const std::string& text) {
    static const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov"};
    std::optional<int> day = Number(Part(text, 0, 2));
    if (!day) return std::nullopt;
    // December is what remains when none of the eleven names matches, and the match heeds case. So
    // "10 XYZ 24" and "10 dec 24" are both 10 December 2024, and a wrong month never makes a date
    // bad.
    int month = 12;
    for (int m = 0; m < 11; ++m)
        if (Part(text, 3, 3) == months[m]) {
            month = m + 1;
            break;
        }
    std::optional<int> yy = Number(Part(text, 7, 2));
    if (!yy) return std::nullopt;
    // The century turns between 79 and 80: "79" is 2079 and "80" is 1980.
    int year = (*yy >= 0 && *yy <= 79) ? 2000 + *yy : 1900 + *yy;
    long days = DaysSince1900(year, month, *day);
    EXPECT_TRUE(days >= 0 && days <= 65535) << "the model covers 1900 to June 2079 only: " << text;
    if (days == 0) return std::nullopt;  // day 0 is the program's mark of no date
    return days;
}

std::string Upper(std::string t) {
    for (char& c : t) c = char(std::toupper(uint8_t(c)));
    return t;
}

bool OneOf(const std::string& t, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (t == n) return true;
    return false;
}

// The 20 character bytes of the date field and the text length: deletion
// moves the rest forward, insertion pushes it back and drops what passes
// the 20th character; bytes behind the end stay.
struct DateField {
    std::string Bytes;  // 20
    size_t Length;
    std::string Text() const { return Bytes.substr(0, Length); }
    // Only the text moves; the field stays 20 bytes long. Taking 4 from "Sun 01 Jan 81" (length
    // 13) leaves "01 Jan 81" with length 9, while bytes 9 to 12 still hold the old "n 81". The
    // byte comparison of the index sees these leftovers, so they must be modelled too.
    void DeleteFront(size_t n) {
        n = std::min(n, Length);
        Bytes = Bytes.substr(n, Length - n) + Bytes.substr(Length - n);
        Length -= n;
    }
    // With a full field of 20 characters, putting "0" in front drops the last character and the
    // length stays 20.
    void InsertFront(const std::string& s) {
        size_t length = std::min<size_t>(20, Length + s.size());
        Bytes = (s + Bytes.substr(0, Length)).substr(0, length) + Bytes.substr(length);
        Length = length;
    }
};

// Repairs the field as the program does; whether the text changed.
bool Repair(DateField& f, const Date& today) {
    static const std::vector<std::string> weekdays = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    static const std::vector<std::string> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    static const char* names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool changed = false;
    // The fourth character taken is the one behind the weekday, whatever it is. The month test
    // below then sees the text without the weekday, so the order of these steps matters.
    if (OneOf(Upper(Part(f.Text(), 0, 3)), weekdays)) f.DeleteFront(4), changed = true;
    if (OneOf(Upper(Part(f.Text(), 0, 3)), months)) {
        // The month found is replaced by today's day and month, not kept: on 10 May "jun 90"
        // becomes "10 May 90".
        f.DeleteFront(3);
        f.InsertFront(std::to_string(today.Day) + " " + names[today.Month - 1]);
        changed = true;
    }
    // This comes last because the step above may itself write a day of one digit: on 5 January
    // "jun 90" becomes "5 Jan 90" and then "05 Jan 90". DayOf needs the zero, since it reads the
    // day from two characters and the month from the fourth on.
    if (f.Length >= 2 && f.Text()[1] == ' ') f.InsertFront("0"), changed = true;
    return changed;
}

struct ModelResult {
    std::string Index;
    std::string Report;
    // Record numbers counted from 1, in index order, as the error log prints them.
    std::vector<size_t> BadDates;
};

// Pads on the left but never cuts: 1234 in a width of 3 stays 1234.
std::string Padded(long value, size_t width) {
    std::string t = std::to_string(value);
    return t.size() < width ? std::string(width - t.size(), ' ') + t : t;
}

// Month first, with a two-digit year: 10 May 2024 gives 05/10/24.
std::string Stamp(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", d.Month, d.Day, d.Year % 100);
    return text;
}

// The first pass judges each message by its date and counts what stays per area; the second
// deletes the surplus over each area's maximum. The surplus is known only after the whole first
// pass, so the two cannot be merged.
ModelResult Model(std::string index, const std::vector<AreaRule>& rules, const Date& today) {
    const size_t size = 415;
    index.resize(index.size() / size * size);  // a part record is dropped
    const size_t count = index.size() / size;
    const long now = DaysSince1900(today.Year, today.Month, today.Day);
    // Areas count from 1, so slot 0 stays unused.
    std::vector<long> live(rules.size() + 1, 0);
    ModelResult result;

    auto area = [&](size_t r) { return Word(index, r * size + 393); };
    // Records of any other area are left out of both passes: their dates are neither repaired nor
    // reported, though they still count in the report's total.
    auto known = [&](size_t r) { return area(r) >= 1 && area(r) <= rules.size(); };
    auto deleted = [&](size_t r) { return index[r * size + 408] != 0; };
    // Bit 0 protects a message from deletion in both passes, but the message still counts towards
    // its area's live number.
    auto kept = [&](size_t r) { return (index[r * size + 410] & 1) != 0; };

    // Pass 1.
    for (size_t r = 0; r < count; ++r) {
        if (!known(r)) continue;
        size_t at = r * size + 371;
        DateField field{index.substr(at + 1, 20), std::min<size_t>(20, uint8_t(index[at]))};
        std::optional<long> day = DayOf(field.Text());
        // Repair is tried only when the text is no date as it stands. Its changes go back into the
        // index even if the result is still no date, in which case the record is also listed as
        // bad.
        if (!day && Repair(field, today)) {
            index[at] = char(field.Length);
            index.replace(at + 1, 20, field.Bytes);
        }
        if (!day) day = DayOf(field.Text());
        if (!day) {
            // A record with a bad date is listed even if it is already deleted. It is neither aged
            // nor counted as live, though the second pass can still mark it.
            result.BadDates.push_back(r + 1);
            continue;
        }
        const AreaRule& rule = rules[area(r) - 1];
        bool isPrivate = index[r * size + 407] != 0;
        if (!deleted(r) && !kept(r)) {
            // The distance counts in both directions, so with a limit of 30 a message dated 40
            // days ahead is deleted like one 40 days old. An age equal to the limit is kept.
            long age = std::labs(now - *day);
            long limit = isPrivate ? rule.PrivateDays : rule.PublicDays;
            bool received = Word(index, r * size + 411) == 0;
            if (age > limit || (isPrivate && received && rule.DeleteReceived)) index[r * size + 408] = 1;
        }
        if (!deleted(r)) ++live[area(r)];
    }

    // The report, and the surplus of each area.
    result.Report = "Vexlor log file -- Created on " + Stamp(today) + "\r\n\r\n";
    std::vector<long> surplus(rules.size() + 1, 0);
    for (size_t a = 1; a <= rules.size(); ++a) {
        // With 150 live and a maximum of 100 the surplus is 50. The report shows this figure as it
        // stands before the second pass, which may find fewer messages to mark if some are
        // protected.
        surplus[a] = live[a] - rules[a - 1].MaxMessages;
        result.Report += "Area " + Padded(long(a), 3) + " has " + Padded(live[a], 5) + " active messages.  ";
        if (surplus[a] > 0) result.Report += "Will delete " + Padded(surplus[a], 3) + " more.";
        result.Report += "\r\n";
    }
    result.Report += "\r\nTotal messages: " + std::to_string(count) + "\r\n";

    // Pass 2.
    for (size_t r = 0; r < count; ++r) {
        // Records are taken from the front of the index, so the earliest places in an area go
        // first, whatever their dates.
        if (!known(r) || deleted(r) || kept(r) || surplus[area(r)] <= 0) continue;
        index[r * size + 408] = 1;
        --surplus[area(r)];
    }
    result.Index = index;
    return result;
}

// The error log after the run: for each entry the log is opened for
// appending (else made with its header), cut at the first end-of-file mark
// within its last 128 bytes, and the entry appended.
std::string ErrorLog(const std::vector<size_t>& bad, const Date& today, std::optional<std::string> old = std::nullopt) {
    for (size_t n : bad) {
        if (!old) {
            old = "--This error log was created on " + Stamp(today) + "\r\n";
        } else {
            size_t mark = old->find('\x1A', old->size() > 128 ? old->size() - 128 : 0);
            if (mark != std::string::npos) old->resize(mark);
        }
        *old += "    ------------------------------------------ \r\n    Vexlor ERROR on " + Stamp(today) +
                "\r\n     Message " + std::to_string(n) + " has a bad date!\r\n";
    }
    return old.value_or("");
}

// ---- the runs --------------------------------------------------------------

struct Board {
    const char* Name;
    uint32_t Records, Areas, Seed;
    Date Today;
    const char* Config;
    const char* MsgDir;  // as stored in the configuration
    bool OddRecords;     // add records the generator never writes
};

// GoogleTest finds this by its name and argument types and prints the board's name for the
// parameter instead of its raw bytes.
void PrintTo(const Board& b, std::ostream* os) { *os << b.Name; }

std::string DateArg(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    return text;
}

// Keeps blanks, backslashes and dollar signs literal for the shell. The text must hold no single
// quote, as that would end the quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// An index record of filler bytes with the fields the runs look at.
std::string Record(uint16_t area, const std::string& date, uint8_t priv, uint8_t del, uint8_t attr, int length = -1) {
    std::string r(415, '\0');
    for (size_t i = 0; i < r.size(); ++i) r[i] = char(i * 31 + 7);
    r[371] = char(length < 0 ? int(date.size()) : length);
    r.replace(372, date.size(), date);
    r[393] = char(area & 0xFF);
    r[394] = char(area >> 8);
    r[407] = char(priv);
    r[408] = char(del);
    r[410] = char(attr);
    r[411] = 1;
    return r;
}

// Records the generator never writes: no area, an area beyond the
// settings, a private flag other than 1, a date length beyond its field,
// a deleted record with a bad date, a kept old message.
std::string OddRecords(uint16_t areas) {
    return Record(0, "garbage", 0, 0, 0) + Record(65535, "Jun 90", 1, 0, 0) +
           Record(uint16_t(areas + 1), "01 Jan 81", 0, 0, 0) + Record(1, "01 Jan 81", 0x80, 0, 0) +
           Record(1, "Sun 01 Jan 81 012345", 0, 0, 0, 99) + Record(2, "nonsense", 0, 1, 0) +
           Record(2, "01 Jan 81", 0, 0, 0x01) + Record(1, "jun 90", 0, 0, 0) + Record(1, "7 Jan 99", 0, 0, 0) +
           std::string(200, 'p');  // and a part record
}

// A generated board in a fresh folder.
struct MadeBoard {
    fs::path Dir, Folder, Index;
    std::string Drive;  // the drive variable the board needs, as a shell word
};

MadeBoard MakeBoard(const Board& b, const std::string& tag) {
    MadeBoard m;
    // The tag and process number keep the two tests, and test processes running at the same time,
    // out of each other's folders.
    m.Dir = fs::temp_directory_path() / ("vexe2e." + tag + "." + std::string(b.Name) + "." + std::to_string(getpid()));
    fs::remove_all(m.Dir);
    fs::create_directories(m.Dir);
    std::string msgdir = b.MsgDir;
    // A message folder with a drive letter needs that drive mapped, for the generator as well as
    // the program, so the variable is put in front of both commands. Only C is mapped here:
    // "C:\BOARD\MSGS\" ends up as drive/BOARD/MSGS in the board's folder.
    if (msgdir.size() > 1 && msgdir[1] == ':') {
        fs::create_directories(m.Dir / "drive");
        m.Drive = "VEXLOR_DRIVE_C=" + Quote((m.Dir / "drive").string()) + " ";
    }
    std::string make = m.Drive + Quote(MKBOARD_BINARY) + " --quiet --dir " + Quote(m.Dir.string()) + " --records " +
                       std::to_string(b.Records) + " --areas " + std::to_string(b.Areas) + " --seed " +
                       std::to_string(b.Seed) + " --today " + DateArg(b.Today) + " --config " + b.Config +
                       " --msgdir " + Quote(msgdir);
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    m.Folder = m.Drive.empty() ? m.Dir / "MSGS" : m.Dir / "drive" / "BOARD" / "MSGS";
    m.Index = m.Folder / "MESSAGES.PTR";
    if (b.OddRecords && fs::exists(m.Index)) WriteAll(m.Index, ReadAll(m.Index) + OddRecords(uint16_t(b.Areas)));
    return m;
}

// Runs the program in the board's folder on the board's date, standard
// output and error into the files given; its exit status.
int RunVexlor(const MadeBoard& m, const Board& b, const std::string& env, const fs::path& out, const fs::path& err) {
    // Under the sanitizers the preloaded clock library comes before their
    // run-time; that is expected here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string sanitizer = "ASAN_OPTIONS=" + Quote(std::string(asan ? asan : "") + ":verify_asan_link_order=0") + " ";
    // The text in env stands directly before LD_PRELOAD, so it must be empty or end in a blank.
    // The clock starts at noon, which keeps a run from passing midnight and changing the date.
    std::string run = "cd " + Quote(m.Dir.string()) + " && " + m.Drive + sanitizer + env + "LD_PRELOAD=" +
                      Quote(FAKETIME_LIBRARY) + " FAKETIME_DISABLE_SHM=1 FAKETIME=" + Quote("@" + DateArg(b.Today) + " 12:00:00") + " " +
                      Quote(VEXLOR_BINARY) + " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string());
    // system returns a wait status, not the exit code, so it has to be unpacked; -1 stands for a
    // shell that did not exit normally.
    int status = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << run;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GeneratedBoard : public ::testing::TestWithParam<Board> {};

TEST_P(GeneratedBoard, RunMatchesTheModelByteForByte) {
    const Board& b = GetParam();
    if (access(FAKETIME_LIBRARY, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed (tools/install-deps installs it)";
    MadeBoard m = MakeBoard(b, "run");
    fs::path dir = m.Dir, folder = m.Folder, index = m.Index;
    ASSERT_TRUE(fs::exists(index));

    std::string before = ReadAll(index);
    std::vector<AreaRule> rules = ReadRules(ReadAll(dir / "VEXLOR11.CFG"));
    ModelResult expected = Model(before, rules, b.Today);

    EXPECT_EQ(RunVexlor(m, b, "", dir / "stdout.txt", dir / "stderr.txt"), 0) << ReadAll(dir / "stderr.txt");

    std::string after = ReadAll(index);
    // This must stop the test when the sizes differ, because mismatch below walks the expected
    // bytes for as long as the real ones last.
    ASSERT_EQ(after.size(), expected.Index.size());
    size_t differ = size_t(std::mismatch(after.begin(), after.end(), expected.Index.begin()).first - after.begin());
    EXPECT_EQ(differ, after.size()) << "first difference in record " << differ / 415 + 1 << " at offset "
                                    << differ % 415;
    EXPECT_EQ(ReadAll(dir / "VEXLOR.LOG"), expected.Report);
    EXPECT_EQ(ReadAll(dir / "MSGERR.LOG"), ErrorLog(expected.BadDates, b.Today));
    EXPECT_FALSE(fs::exists(folder / "MESSAGES.$$$"));
    EXPECT_FALSE(fs::exists(folder / "MESSAGES.$$1"));
    EXPECT_EQ(ReadAll(dir / "stderr.txt"), "");
    // The run did something worth comparing.
    if (b.Records > 0) {
        EXPECT_TRUE(after != before);
    }
    fs::remove_all(dir);
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // Folders get an entry too, so that an empty folder made or removed shows up as a difference.
    for (const auto& e : fs::recursive_directory_iterator(dir)) files[e.path().string()] = e.is_regular_file() ? ReadAll(e.path()) : "(folder)";
    return files;
}

// A line end at the very end adds no empty line, and a last line without one is still kept: "A",
// an empty line and "B" give three entries either way.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The lines after `heading` up to the next empty one (the report: up to its
// total line).
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& heading) {
    std::vector<std::string> part;
    auto at = std::find(lines.begin(), lines.end(), heading);
    if (at == lines.end()) return part;
    for (++at; at != lines.end(); ++at) {
        // The report has empty lines of its own, so it ends at its total line instead. A missing
        // heading gives an empty list.
        bool report = heading == "VEXLOR.LOG would read:";
        if (!report && at->empty()) break;
        part.push_back(*at);
        if (report && at->rfind("Total messages: ", 0) == 0) break;
    }
    return part;
}

TEST_P(GeneratedBoard, PreviewChangesNothingAndListsWhatTheRunDoes) {
    const Board& b = GetParam();
    if (access(FAKETIME_LIBRARY, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed (tools/install-deps installs it)";
    MadeBoard m = MakeBoard(b, "preview");
    ASSERT_TRUE(fs::exists(m.Index));
    // These lie beside the board's folder, not in it; otherwise the redirected output itself would
    // make the two snapshots differ.
    fs::path out = m.Dir.string() + ".out", err = m.Dir.string() + ".err";
    std::string before = ReadAll(m.Index);
    auto files = Snapshot(m.Dir);

    ASSERT_EQ(RunVexlor(m, b, "VEXLOR_PREVIEW=1 ", out, err), 0) << ReadAll(err);
    EXPECT_EQ(Snapshot(m.Dir), files) << "the preview changed a file";
    EXPECT_EQ(ReadAll(err), "");
    std::vector<std::string> lines = Lines(ReadAll(out));
    ASSERT_FALSE(lines.empty());

    // The same board, now run for real.
    ASSERT_EQ(RunVexlor(m, b, "", m.Dir / "stdout.txt", m.Dir / "stderr.txt"), 0);
    std::string after = ReadAll(m.Index);
    ASSERT_EQ(after.size() / 415, before.size() / 415);
    std::vector<std::string> marks;
    for (size_t r = 0; r < after.size() / 415; ++r) {
        // Only a changed deletion byte counts, so messages deleted before the run are left out.
        if (after[r * 415 + 408] == before[r * 415 + 408]) continue;
        std::string area = std::to_string(Word(before, r * 415 + 393)), number = std::to_string(r + 1);
        marks.push_back("Area " + std::string(3 - std::min<size_t>(3, area.size()), ' ') + area + " message " +
                        std::string(7 - std::min<size_t>(7, number.size()), ' ') + number);
    }
    std::vector<std::string> listed;
    for (const std::string& line : Section(lines, "Messages the run would mark deleted:"))
        if (line != "none") listed.push_back(line.substr(0, line.find(" pass ")));
    if (b.Records > 0) {
        EXPECT_FALSE(marks.empty());
    }
    EXPECT_EQ(listed, marks);
    EXPECT_EQ(lines.back(), std::to_string(marks.size()) + " messages would be deleted");

    std::vector<std::string> report = Lines(ReadAll(m.Dir / "VEXLOR.LOG"));
    EXPECT_EQ(Section(lines, "VEXLOR.LOG would read:"), report);
    std::vector<std::string> bad;
    // Cuts the five leading blanks, leaving "Message 12 has a bad date!" as the preview writes it.
    for (const std::string& line : Lines(ReadAll(m.Dir / "MSGERR.LOG")))
        if (line.rfind("     Message ", 0) == 0) bad.push_back(line.substr(5));
    if (bad.empty()) bad.push_back("none");
    EXPECT_EQ(Section(lines, "Entries MSGERR.LOG would get:"), bad);
    fs::remove_all(m.Dir);
    fs::remove(out);
    fs::remove(err);
}

// Old error logs of random bytes with end-of-file marks at random places,
// and indexes with a random number of bad dates: the log is what an open
// for each entry makes of it.
TEST(OldErrorLogs, EveryRunAppendsAsAnOpenPerEntryWould) {
    if (access(FAKETIME_LIBRARY, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed (tools/install-deps installs it)";
    const Board b{"oldlogs", 0, 3, 9, {2024, 5, 10}, "corvane", "MSGS/", false};
    MadeBoard m = MakeBoard(b, "oldlogs");
    std::vector<AreaRule> rules = ReadRules(ReadAll(m.Dir / "VEXLOR11.CFG"));
    std::mt19937 random(2026);
    const int logs = 150;
    int compared = 0;
    for (int trial = 0; trial < logs; ++trial) {
        std::string index;
        for (size_t n = 1 + random() % 8; n > 0; --n)
            index += Record(uint16_t(1 + random() % 3), random() % 2 ? "garbage" : "09 May 24", 0, 0, 0);
        WriteAll(m.Index, index);
        std::optional<std::string> old;
        if (random() % 6 != 0) {
            old = std::string(random() % 300, '\0');
            for (char& c : *old) c = char(random() % 5 == 0 ? 26 : random() % 256);
            WriteAll(m.Dir / "MSGERR.LOG", *old);
        } else {
            fs::remove(m.Dir / "MSGERR.LOG");
        }
        ModelResult expected = Model(index, rules, b.Today);
        ASSERT_EQ(RunVexlor(m, b, "", m.Dir / "stdout.txt", m.Dir / "stderr.txt"), 0) << ReadAll(m.Dir / "stderr.txt");
        ASSERT_EQ(ReadAll(m.Dir / "MSGERR.LOG"), ErrorLog(expected.BadDates, b.Today, old)) << "trial " << trial;
        ASSERT_EQ(ReadAll(m.Index), expected.Index) << "trial " << trial;
        ++compared;
    }
    std::printf("%d random old logs compared with the model\n", compared);
    fs::remove_all(m.Dir);
}

// The names become part of the test names, so they must differ and hold only letters, digits or
// underscores. The board "drive" is the one that goes through the drive mapping, and "empty" the
// one where a run may leave the index as it was.
INSTANTIATE_TEST_SUITE_P(
    Boards, GeneratedBoard,
    ::testing::Values(Board{"empty", 0, 3, 1, {2024, 5, 10}, "corvane", "MSGS/", false},
                      Board{"small", 300, 4, 7, {2024, 5, 10}, "configbbs", "MSGS/", true},
                      Board{"century", 5000, 12, 11, {2000, 2, 15}, "corvane", "MSGS/", true},
                      Board{"nineties", 5000, 20, 3, {1995, 7, 7}, "configbbs", "MSGS/", false},
                      Board{"drive", 2000, 6, 5, {2031, 12, 31}, "corvane", "C:\\BOARD\\MSGS\\", true},
                      Board{"large", 150000, 50, 42, {2024, 1, 5}, "corvane", "MSGS/", true}),
    [](const ::testing::TestParamInfo<Board>& board) { return std::string(board.param.Name); });

}  // namespace
