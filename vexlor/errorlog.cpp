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
// large board may log thousands of bad dates, and opening, cutting and
// closing the file for each was most of what they cost. Before each later
// entry the name is looked at again: when it no longer leads to the held
// file as this run left it (moved away, removed, replaced, or written by
// someone else since), the held file is closed and the log opened anew as
// for a first entry. So the text comes out as if every entry had opened
// the log itself.
bool HeldLogStillThere() {
    if (Log().Held.Handle < 0) return false;
    FileIdentity now;
    bool exists = false;
    if (DosNameIdentity(ErrorLogName, now, exists) != DosOk || !exists) return false;
    return SameFile(now, Log().HeldFile) && now.Size == Log().HeldSize;
}

std::string HeaderLine() { return "--This error log was created on " + DateStamp(); }

// An entry, in one write: a run appends one for every bad date.
std::string EntryText(std::string_view shown, bool aborted) {
    std::string entry = "    ------------------------------------------ \r\n    Vexlor ERROR on " + DateStamp() +
                        "\r\n     " + std::string(shown) + "\r\n";
    if (aborted) entry += "      Vexlor ABORTED \r\n";
    return entry;
}

void OpenLog(uint8_t code, std::string_view shown) {
    uint16_t opened = TextAppend(Log().Held, ErrorLogName);
    if (opened == DosFileNotFound) {
        CheckLog(TextCreate(Log().Held, ErrorLogName), code, shown);
        CheckLog(TextWriteLine(Log().Held, HeaderLine()), code, shown);
    } else {
        // A log that exists but cannot be appended to is never emptied.
        CheckLog(opened, code, shown);
    }
}

}  // namespace

void SetAbortHint(std::string_view hint) { Log().AbortHint = hint; }

void CloseErrorLog() {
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
    bool reuse = HeldLogStillThere();
    if (!reuse && Log().Held.Handle >= 0) CheckLog(TextClose(Log().Held), code, shown);
    if (!reuse) OpenLog(code, shown);
    std::string entry = EntryText(shown, code != 0);
    CheckLog(TextWrite(Log().Held, entry), code, shown);
    if (code != 0) {
        CheckLog(TextClose(Log().Held), code, shown);
    } else if (reuse) {
        Log().HeldSize += int64_t(entry.size());
    } else {
        // (Where the name cannot be looked at, the next entry opens the log again.)
        bool exists = false;
        Log().HeldSize = DosNameIdentity(ErrorLogName, Log().HeldFile, exists) == DosOk && exists ? Log().HeldFile.Size : -1;
    }
    if (code == 0) return;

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
    TextFile log;
    uint16_t opened = TextAppend(log, ErrorLogName);
    if (opened == DosFileNotFound) {
        if (TextCreate(log, ErrorLogName) != DosOk) return;
        (void)TextWriteLine(log, HeaderLine());
    } else if (opened != DosOk) {
        return;
    }
    (void)TextWrite(log, EntryText(ShownName(text), false));
    (void)TextClose(log);
}
