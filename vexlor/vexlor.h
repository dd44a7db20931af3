// The deletion program's global state and its named steps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_files.h"
#include "common/settings.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_text.h"
#include "platform/sharing/witness.h"
#include "vexlor/replace_state.h"


// MSGERR.LOG as a run holds it open from its first entry on (see
// WriteErrorLog), and what to do about a fatal problem.
struct ErrorLogState {
    TextFile Held;
    FileIdentity HeldFile;     // which file it is
    WriteReports NameReports;  // of the held file's names, in slot 0
    bool Watched = false;      // the reports stand in for a look at the name
    bool NoReports = false;    // the host gave none
    uint64_t Looks = 0;        // at the name, this run
    std::string AbortHint;
};

// The date text a pass read last and its day number.
struct DateMemo {
    char Text[10] = {};
    uint8_t Length = 0xFF;  // none yet
    uint16_t Day = 0;
};

// A preview's output and what its two reads of the index saw: the board
// may write the index between them, and the lists would then not agree
// with the report.
struct PreviewState {
    std::string Output;
    uint64_t BadDateCount = 0;
    uint64_t FirstFingerprint = 0;
    uint64_t SecondFingerprint = 0;
};

// The state of one run of the program; a test starts afresh with Deletion = {}.
struct RunState {
    // Settings tables, entries 1..200 (index 0 unused).
    uint16_t AreaCount = 0;
    std::array<uint16_t, MaxAreas + 1> PublicDays{};
    std::array<uint16_t, MaxAreas + 1> PrivateDays{};
    std::array<bool, MaxAreas + 1> DeleteReceivedPrivate{};
    std::vector<int16_t> MaxMessages;  // AreaCount + 1 entries
    std::vector<int64_t> LiveCount;    // AreaCount + 1 entries; 64-bit, like every count of records

    uint64_t DeletedCount = 0;  // 64-bit: an index may hold more than 2^32 records
    uint16_t Today = 0;         // day number
    std::string TodayDayText;
    std::string TodayMonthText;

    std::string MessagePath;
    RecordFile IndexFile;
    RecordFile WorkFile;
    // The file a pass reads and replaces: MESSAGES.PTR, or the file a symbolic
    // MESSAGES.PTR leads to; the work files go beside it, in WorkFolder.
    std::string IndexTarget;
    std::string WorkFolder;
    uint64_t MessageNumber = 0;  // pass-1 record number
    uint64_t CountNumber = 0;    // pass-2 record number
    // The records whose bad dates are in MSGERR.LOG already, in order: a
    // pass that runs again logs each record's once, and one that a writer
    // gave a bad date meanwhile as well.
    std::vector<uint64_t> BadDatesLogged;
    bool ReportWritten = false;  // VEXLOR.LOG of this run
    // The last record of the block being copied that was marked, and that
    // had a bad date (0: none), for the screen.
    uint64_t LastMarked = 0;
    uint64_t LastBadDate = 0;

    DateMemo LastDate;
    ReplacementState Replacement;
    bool Previewing = false;  // see PreviewRequested
    PreviewState Preview;
    ErrorLogState ErrorLog;
    // Where WriteErrorLog's problems go instead of the log (a preview's).
    void (*ProblemsTo)(std::string_view message, uint8_t code) = nullptr;
};
extern RunState Deletion;

// Start-up and modes.
extern const ProgramAbout VexlorAbout;  // the answers to --help and --version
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
uint16_t DayNumber(uint16_t day, uint16_t month, uint16_t year);
inline constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
std::string MonthName(uint16_t month);  // the empty text outside 1..12
std::string NumberText(int64_t value);
// Blanks in front up to `width`; a longer text stays whole.
std::string RightAligned(std::string_view text, size_t width);
std::string DateStamp();

// Error log; code 5 aborts the program with that exit code. A message is
// cut to ErrorMessageMax characters.
constexpr size_t ErrorMessageMax = 60;
constexpr const char* ErrorLogName = "MSGERR.LOG";
constexpr uint8_t ErrorLogAbortCode = 5;
void WriteErrorLog(std::string_view message, uint8_t code);
// The fatal path: WriteErrorLog with code 5, which ends the program.
[[noreturn]] void WriteErrorLogAndAbort(std::string_view message);
// The log stays open between the entries of a run; this closes it, checked,
// as the run ends.
void CloseErrorLog();
// An abort's message (cut) on row 10, the cursor put away, the index closed.
void ShowAbort(std::string_view cut);
// Ends the run with ExitWriterInTheWay after another writer kept it from
// applying its result (replace.cpp): the logs and standard error say so.
[[noreturn]] void WriterInTheWay(const std::string& what);
// True when `file` stands at the DOS name (replace_swap.cpp); a failing
// look ends the run as a failed call does.
bool NameHolds(const std::string& name, const FileIdentity& file);
// After another writer kept the run from applying its result: a line of
// ours in VEXLOR.LOG (made anew when this run wrote none) and an entry in
// MSGERR.LOG, so that neither reads like a completed run. Best effort.
void NoteNotApplied(std::string_view why);
// An entry of our own in MSGERR.LOG, cut to ErrorMessageMax characters like
// every other; it aborts nothing. Best effort.
void WriteErrorLogNote(std::string_view text);
// What to do about the fatal problem that is about to be logged: shown on
// the screen under the message and told with it on standard error; the
// log's own texts stay as they are.
void SetAbortHint(std::string_view hint);
// The hints of a message base that cannot be opened, for a run and a preview.
void HintNoConfiguration();
void HintIndexNotOpened(uint16_t code);
// The host path of a DOS name that exists ("" for one that does not); the
// current folder for "".
std::string HostPathOf(std::string_view dosName);
// "; run as its owner ..." for an access denied where the rights are what
// this user lacks, "" otherwise.
std::string RightsClause(uint16_t code, std::string_view hostPath);

// The deletion run.
void OpenMessageBase();
// The file a run reads and replaces (IndexTarget) and the folder of its work
// files, from MessagePath: a symbolic MESSAGES.PTR is followed by the link
// rule, else the run ends with run-time error 5. `lock` takes the writer
// locks of the folders, which holds them open for the run.
void FindIndexTarget(bool lock);
std::string MessageDirectory();
std::string CorvaneCfgDirectory();
std::string ConfigBbsDirectory();
void AgePass();
void WriteRunReport();
void CountPass();
void FinishRun();
void ShowDeleted(uint64_t n);
// The bad date's entry in MSGERR.LOG; its screen row is shown with the block.
void ReportBadDate(uint64_t n);
// Row 13's "Message n has a bad date!"; the text stays valid until the next call.
std::string_view ShowBadDate(uint64_t n);
std::string_view BadDateText(uint64_t n);
// A pass's running record number at column 11 of its row.
void ShowNumber(uint8_t row, uint64_t n);

// The index is read and written RecordsPerBlock records at a time.
constexpr uint32_t RecordsPerBlock = 100;
constexpr const char* AgeWorkName = "MESSAGES.$$$";
constexpr const char* CountWorkName = "MESSAGES.$$1";

extern uint8_t RecordBuffer[RecordsPerBlock * IndexRecordSize];

uint16_t RecordAreaNumber(const uint8_t* record);
uint16_t RecordReceiptWord(const uint8_t* record);
bool RecordIsDeleted(const uint8_t* record);
bool RecordIsKept(const uint8_t* record);
bool RecordIsPrivate(const uint8_t* record);  // any value but 0
// The date text as it stands; a length byte beyond the field reads as a full field.
std::string_view RecordDateText(const uint8_t* record);

// The hash of `count` records, chained on from `hash`.
uint64_t HashRecords(uint64_t hash, const uint8_t* records, uint32_t count);
// Creates the work file (name without its folder), removed again if the run fails.
uint16_t CreateWorkFile(std::string_view workName);
// The run's writer lock on the board folder; the index's folders are locked
// as the message base is opened.
void LockBoard();
// The two passes as the replacement sees them.
extern const PassSteps AgeSteps;
extern const PassSteps CountSteps;

// The per-record steps of the two passes, on a record in memory; true when
// the step changed the record.
bool AgeRecord(uint8_t* record);
bool CountRecord(uint8_t* record);

// Pass 1's judgement of one record, shared by the run and the preview.
enum class AgeVerdict : uint8_t {
    NoArea,           // area 0 or beyond the settings: passed over
    BadDate,          // unreadable even after repair: neither marked nor counted
    WasDeleted,       // already marked: passed over
    Kept,             // keep bit: stays, counts as live
    Young,            // within its limit: stays, counts as live
    OldPublic,        // older than its area's public limit: marked
    OldPrivate,       // older than its area's private limit: marked
    ReceivedPrivate,  // private and received where the area deletes those: marked
};
struct AgeJudgement {
    AgeVerdict Verdict;
    uint16_t Area;
    uint16_t Age;    // days, when the age was looked at
    uint16_t Limit;  // the limit it was measured against
};
// Judges the record in memory as pass 1 does: repairs its date text and sets
// its deleted byte when it is marked. Nothing else: no count, screen or log.
AgeJudgement JudgeAgeRecord(uint8_t* record);
bool AgeMarks(const AgeJudgement& j);
bool AgeCountsLive(const AgeJudgement& j);
// Pass 2's judgement of one record: true when it goes as surplus of its
// area, whose surplus in LiveCount it then spends.
bool TakeSurplus(const uint8_t* record);

// One area's line of VEXLOR.LOG (without its line end).
std::string RunReportLine(uint16_t area, int64_t live, int64_t surplus);
// The first line of VEXLOR.LOG.
std::string RunReportHeader();
// Every line of VEXLOR.LOG after pass 1; turns the live counts into surpluses.
std::vector<std::string> RunReportLines();
constexpr const char* RunReportName = "VEXLOR.LOG";

// Message dates.
uint16_t MonthNumber(std::string_view text);
bool IsMonthName(std::string_view text);
bool IsWeekdayName(std::string_view text);
uint16_t DateTextToDay(std::string_view text);
// `field` is the 21-byte date field of an index record: length byte, 20 characters.
uint16_t RepairDateText(uint8_t* field);

// The preview: with VEXLOR_PREVIEW set (to anything but 0), the deletion run
// judges the board and tells on standard output what it would do, changing
// no file. Its steps, in order, make up PreviewRun.
bool PreviewRequested();
// This process previews: the run's steps judge and tell, its problems go
// to the preview's output instead of MSGERR.LOG.
void StartPreview();
void PreviewRun();
void PreviewOpenIndex();
void PreviewAgePass();
void PreviewRunReport();
void PreviewMarks();
void PreviewFinish();  // exit code 76 when the index changed between the reads
bool PreviewIndexChanged();
// What WriteErrorLog does in a preview: no log; code 0 gives a line of the
// output, any other code shows the message, writes it on standard output
// and ends the program with that code.
void PreviewProblem(std::string_view message, uint8_t code);
// The output: lines with DOS line ends, written out in large pieces.
void PreviewLine(std::string_view text);
void PreviewFlush();
// One line of the list of marks, for record number n.
std::string AgeMarkLine(uint64_t n, const AgeJudgement& j);
std::string SurplusMarkLine(uint64_t n, uint16_t area);
