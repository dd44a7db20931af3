// The run report "VEXLOR.LOG" between the passes: each area's live messages
// and what pass 2 will take; the live counts become surpluses, and the
// result of pass 1 becomes the index.
#include <algorithm>
#include <cstdint>

#include "common/screen.h"
#include "vexlor/replace.h"
#include "vexlor/vexlor.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_text.h"

// Turns pass 1's live counts into the run report and, where a result was not applied, adds a line
// saying so to the report and the error log. Building the lines also changes LiveCount, so the
// reported surpluses and those pass 2 spends come from one calculation.
std::string RunReportLine(uint16_t area, int64_t live, int64_t surplus) {
    std::string line = "Area " + RightAligned(NumberText(area), 3) + " has " + RightAligned(NumberText(live), 5) +
                       " active messages.  ";
    if (surplus > 0) line += "Will delete " + RightAligned(NumberText(surplus), 3) + " more.";
    return line;
}

std::string RunReportHeader() { return "Vexlor log file -- Created on " + DateStamp(); }

// Call it once for each set of live counts, since a second call would subtract the limits again.
std::vector<std::string> RunReportLines() {
    std::vector<std::string> lines = {RunReportHeader(), ""};
    for (uint16_t a = 1; a <= Deletion.AreaCount; ++a) {
        int64_t live = Deletion.LiveCount[a];
        // With 120 live and a limit of 100 this leaves 20, announced as still to be deleted; with
        // 80 live it leaves -20 and the line ends without that sentence.
        Deletion.LiveCount[a] = live - Deletion.MaxMessages[a];
        lines.push_back(RunReportLine(a, live, Deletion.LiveCount[a]));
    }
    lines.push_back("");
    lines.push_back("Total messages: " + NumberText(Deletion.MessageNumber));
    return lines;
}

namespace {

void WriteReportFile() {
    TextFile report;
    DosCheck(TextCreate(report, RunReportName), RunReportName);
    // Set as soon as the file exists, so that a later note is appended to it instead of creating
    // it anew.
    Deletion.ReportWritten = true;
    for (const std::string& line : RunReportLines()) DosCheck(TextWriteLine(report, line), RunReportName);
    DosCheck(TextClose(report), RunReportName);
    ScreenWrite(9, 1, -1, "VEXLOR.LOG written successfully.");
}

}  // namespace

void WriteRunReport() { PlacePassOne(WriteReportFile); }

void NoteNotApplied(std::string_view why) {
    std::string line = "This run's result was not applied: " + std::string(why) + ".";
    TextFile report;
    uint16_t code = Deletion.ReportWritten ? TextAppend(report, RunReportName) : TextCreate(report, RunReportName);
    if (code == DosOk) {
        if (!Deletion.ReportWritten) (void)TextWriteLine(report, RunReportHeader());
        (void)TextWriteLine(report, "");
        (void)TextWriteLine(report, line);
        (void)TextClose(report);
    }
    // Reached even when the report could not be opened, so the error log is tried either way.
    WriteErrorLogNote(line);
}
