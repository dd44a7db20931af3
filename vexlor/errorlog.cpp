// The error log "MSGERR.LOG" and the abort of the deletion program.
#include "common/screen.h"
#include "platform/terminal/mirror.h"
#include "vexlor/vexlor.h"

namespace {
constexpr size_t HintRow = 11;
constexpr size_t HintRows = 2;
constexpr size_t ScreenColumns = 80;

std::string AbortHint;

void TellAbort(std::string_view shown) {
    std::string lines = "Vexlor ABORTED: " + std::string(shown) + "\n";
    if (!AbortHint.empty()) lines += ShownName(AbortHint) + "\n";
    WriteStandardError(lines);
}

// A fatal problem whose entry cannot be written is still told: on standard
// error, before the report of the log's own failure.
void CheckLog(uint16_t code, uint8_t fatal, std::string_view shown) {
    if (code == DosOk) return;
    if (fatal != 0) TellAbort(shown);
    RunTimeError(code, ErrorLogName);
}

}  // namespace

void SetAbortHint(std::string_view hint) { AbortHint = hint; }

void ShowAbort(std::string_view cut) {
    ScreenWrite(10, 1, 15, cut);
    std::string hint = ShownName(AbortHint);
    for (size_t row = 0; row < HintRows && row * ScreenColumns < hint.size(); ++row)
        ScreenWrite(uint8_t(HintRow + row), 1, 7, std::string_view(hint).substr(row * ScreenColumns, ScreenColumns));
    ScreenGotoRC(23, 1);
    if (RecordIsOpen(Deletion.IndexFile)) RecordClose(Deletion.IndexFile);  // reports nothing
    ScreenCursorMode(0);
}

void WriteErrorLog(std::string_view message, uint8_t code) {
    if (Deletion.Previewing) return PreviewProblem(message, code);  // a preview writes no log
    std::string_view cut = message.substr(0, ErrorMessageMax);
    // The message may hold bytes from the board's files; the log is read
    // with cat, so control bytes go in as \xNN.
    std::string shown = ShownName(cut);
    TextFile log;
    uint16_t opened = TextAppend(log, ErrorLogName);
    if (opened == DosFileNotFound) {
        CheckLog(TextCreate(log, ErrorLogName), code, shown);
        CheckLog(TextWriteLine(log, "--This error log was created on " + DateStamp()), code, shown);
    } else {
        // A log that exists but cannot be appended to is never emptied.
        CheckLog(opened, code, shown);
    }
    // The entry goes out in one write, as a run appends one for every bad date.
    std::string entry = "    ------------------------------------------ \r\n    Vexlor ERROR on " + DateStamp() +
                        "\r\n     " + shown + "\r\n";
    if (code != 0) entry += "      Vexlor ABORTED \r\n";
    CheckLog(TextWrite(log, entry), code, shown);
    CheckLog(TextClose(log), code, shown);
    if (code == 0) return;

    ShowAbort(cut);
    // Without a terminal showing the screen (cron, a batch) the problem goes
    // to standard error as well, where cron mails it from and where it reads
    // apart from a run-time error.
    if (!TerminalActive()) TellAbort(shown);
    DosExit(code);
}

void WriteErrorLogNote(std::string_view text) {
    if (Deletion.Previewing) return;
    TextFile log;
    uint16_t opened = TextAppend(log, ErrorLogName);
    if (opened == DosFileNotFound) {
        if (TextCreate(log, ErrorLogName) != DosOk) return;
        (void)TextWriteLine(log, "--This error log was created on " + DateStamp());
    } else if (opened != DosOk) {
        return;
    }
    (void)TextWrite(log, "    ------------------------------------------ \r\n    Vexlor ERROR on " + DateStamp() + "\r\n     " +
                             ShownName(text) + "\r\n");
    (void)TextClose(log);
}
