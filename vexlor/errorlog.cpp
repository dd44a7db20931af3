// The error log "MSGERR.LOG" and the abort of the deletion program.
#include "common/screen.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_text.h"
#include "platform/terminal/mirror.h"
#include "vexlor/vexlor.h"

namespace {
constexpr size_t HintRow = 11;
constexpr size_t HintRows = 2;
constexpr size_t ScreenColumns = 80;

ErrorLogState& Log() { return Deletion.ErrorLog; }

void TellAbort(std::string_view shown) {
    std::string lines = "Vexlor ABORTED: " + std::string(shown) + "\n";
    if (!Log().AbortHint.empty()) lines += ShownName(Log().AbortHint) + "\n";
    WriteStandardError(lines);
}

// A fatal problem whose entry cannot be written is still told: on standard
// error, before the report of the log's own failure.
void CheckLog(uint16_t code, uint8_t fatal, std::string_view shown) {
    if (code == DosOk) return;
    if (fatal != 0) TellAbort(shown);
    RunTimeError(code, ErrorLogName);
}

// The log stays open from the first entry of a run to its end: a run on a
// large board may log thousands of bad dates, and opening and closing the
// file for each was most of what they cost. Each entry still does what an
// open for appending does (see TextCutAgain), so another writer's change of
// the log, of any size, is met as an open would meet it. And the name must
// still lead to the held file, with no other name and no link: when it no
// longer does (moved away, removed, replaced), the held file is closed and
// the log opened anew as for a first entry. So the text comes out as if
// every entry had opened the log itself.
//
// Where the held file's own spelling is the log's name (an exact match wins
// over others), the kernel's reports of its names tell when to look at the
// name again; without one, every entry looks. The reports cost a watcher
// whose close can take the kernel milliseconds, which only a run of many
// entries wins back.
constexpr uint64_t LooksBeforeWatching = 256;

bool NameLeadsToHeldLog(bool& exactName) {
    HostName name;
    bool exists = false;
    FileIdentity now;
    exactName = false;
    if (DosResolveAt(ErrorLogName, name, exists) != DosOk || !exists) return false;
    if (DosStatName(name, &now, false) != 0) return false;
    exactName = name.Leaf == ErrorLogName;
    return !now.IsLink && now.Links == 1 && SameFile(now, Log().HeldFile);
}

bool HeldLogStillThere() {
    ErrorLogState& log = Log();
    if (log.Held.Handle < 0) return false;
    if (log.Watched) {
        ReportsCollect(log.NameReports);
        if ((log.NameReports.Seen[0] & ReportNames) == 0) return true;
        ReportsClear(log.NameReports, 0);
    }
    // The reports start before the look, so that nothing after it goes unreported.
    bool watch = false;
    if (++log.Looks > LooksBeforeWatching && !log.NoReports) {
        watch = ReportsWatchHandle(log.NameReports, 0, log.Held.Handle, ReportNames);
        log.NoReports = !watch;  // (a host without them is not asked again)
    }
    bool exactName = false;
    bool there = NameLeadsToHeldLog(exactName);
    log.Watched = watch && there && exactName;
    return there;
}

std::string HeaderLine() { return "--This error log was created on " + DateStamp(); }

// An entry, in one write: a run appends one for every bad date.
std::string EntryText(std::string_view shown, bool aborted) {
    std::string entry = "    ------------------------------------------ \r\n    Vexlor ERROR on " + DateStamp() +
                        "\r\n     " + std::string(shown) + "\r\n";
    if (aborted) entry += "      Vexlor ABORTED \r\n";
    return entry;
}

uint16_t OpenLog() {
    Log().Watched = false;
    uint16_t code = TextAppend(Log().Held, ErrorLogName);
    // A log that exists but cannot be appended to is never emptied.
    if (code == DosFileNotFound) {
        code = TextCreate(Log().Held, ErrorLogName);
        if (code == DosOk) code = TextWriteLine(Log().Held, HeaderLine());
    }
    // (Where the handle cannot tell its file, the next entry opens the log again.)
    if (code == DosOk && TextIdentity(Log().Held, Log().HeldFile) != DosOk) Log().HeldFile = FileIdentity{};
    return code;
}

// One entry, through the held log where its name still leads to it: DosOk,
// or the first failure, after which the log is closed.
uint16_t AppendEntry(std::string_view shown, bool aborted) {
    uint16_t code = DosOk;
    if (HeldLogStillThere()) {
        code = TextCutAgain(Log().Held);
    } else {
        if (Log().Held.Handle >= 0) code = TextClose(Log().Held);
        if (code == DosOk) code = OpenLog();
    }
    if (code == DosOk) code = TextWrite(Log().Held, EntryText(shown, aborted));
    if (code != DosOk && Log().Held.Handle >= 0) (void)TextClose(Log().Held);
    return code;
}

}  // namespace

void SetAbortHint(std::string_view hint) { Log().AbortHint = hint; }

void CloseErrorLog() {
    ReportsClose(Log().NameReports);
    Log().Watched = false;
    if (Log().Held.Handle < 0) return;
    CheckLog(TextClose(Log().Held), 0, "");
}

void ShowAbort(std::string_view cut) {
    ScreenWrite(10, 1, 15, cut);
    std::string hint = ShownName(Log().AbortHint);
    for (size_t row = 0; row < HintRows && row * ScreenColumns < hint.size(); ++row)
        ScreenWrite(uint8_t(HintRow + row), 1, 7, std::string_view(hint).substr(row * ScreenColumns, ScreenColumns));
    ScreenGotoRC(23, 1);
    if (RecordIsOpen(Deletion.IndexFile)) RecordClose(Deletion.IndexFile);  // reports nothing
    ScreenCursorMode(0);
}

void WriteErrorLog(std::string_view message, uint8_t code) {
    if (Deletion.ProblemsTo) return Deletion.ProblemsTo(message, code);  // a preview writes no log
    std::string_view cut = message.substr(0, ErrorMessageMax);
    // The message may hold bytes from the board's files; the log is read
    // with cat, so control bytes go in as \xNN.
    std::string shown = ShownName(cut);
    CheckLog(AppendEntry(shown, code != 0), code, shown);
    if (code == 0) return;
    CheckLog(TextClose(Log().Held), code, shown);

    ShowAbort(cut);
    // Without a terminal showing the screen (cron, a batch) the problem goes
    // to standard error as well, where cron mails it from and where it reads
    // apart from a run-time error.
    if (!TerminalActive()) TellAbort(shown);
    DosExit(code);
}

void WriteErrorLogAndAbort(std::string_view message) {
    WriteErrorLog(message, ErrorLogAbortCode);
    DosExit(ErrorLogAbortCode);  // not reached: an entry with a code ends the program
}

void WriteErrorLogNote(std::string_view text) {
    if (Deletion.ProblemsTo) return;
    // Cut as every entry is: the whole text is the caller's to tell elsewhere.
    (void)AppendEntry(ShownName(text.substr(0, ErrorMessageMax)), false);
}
