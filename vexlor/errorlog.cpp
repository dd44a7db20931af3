// The error log "MSGERR.LOG" and the abort of the deletion program.
#include "common/screen.h"
#include "vexlor/vexlor.h"

namespace {
constexpr const char* ErrorLogName = "MSGERR.LOG";
constexpr size_t ErrorMessageMax = 60;
}  // namespace

void WriteErrorLog(std::string_view message, uint8_t code) {
    if (Previewing) return PreviewProblem(message, code);  // a preview writes no log
    std::string_view cut = message.substr(0, ErrorMessageMax);
    TextFile log;
    uint16_t opened = TextAppend(log, ErrorLogName);
    if (opened == DosFileNotFound) {
        DosCheck(TextCreate(log, ErrorLogName), ErrorLogName);
        DosCheck(TextWriteLine(log, "--This error log was created on " + DateStamp()), ErrorLogName);
    } else {
        // A log that exists but cannot be appended to is never emptied.
        DosCheck(opened, ErrorLogName);
    }
    // The entry goes out in one write, as a run appends one for every bad date.
    std::string entry = "    ------------------------------------------ \r\n    Vexlor ERROR on " + DateStamp() +
                        "\r\n     " + std::string(cut) + "\r\n";
    if (code != 0) entry += "      Vexlor ABORTED \r\n";
    DosCheck(TextWrite(log, entry), ErrorLogName);
    DosCheck(TextClose(log), ErrorLogName);
    if (code == 0) return;

    ScreenWrite(10, 1, 15, cut);
    ScreenGotoRC(23, 1);
    if (RecordIsOpen(IndexFile)) RecordClose(IndexFile);  // reports nothing
    ScreenCursorMode(0);
    DosExit(code);
}
