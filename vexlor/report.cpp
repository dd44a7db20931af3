// The run report "VEXLOR.LOG" between the passes: each area's live messages
// and what pass 2 will take; the live counts become surpluses, and the
// result of pass 1 becomes the index.
#include <algorithm>
#include <cstdint>

#include "common/screen.h"
#include "vexlor/vexlor.h"

std::string RunReportLine(uint16_t area, int64_t live, int64_t surplus) {
    std::string line = "Area " + RightAligned(NumberText(area), 3) + " has " + RightAligned(NumberText(live), 5) +
                       " active messages.  ";
    if (surplus > 0) line += "Will delete " + RightAligned(NumberText(surplus), 3) + " more.";
    return line;
}

namespace {

std::vector<int64_t> LiveAtReport;

void WriteReportFile() {
    LiveAtReport = LiveCount;
    TextFile report;
    DosCheck(TextCreate(report, RunReportName), RunReportName);
    DosCheck(TextWriteLine(report, "Vexlor log file -- Created on " + DateStamp()), RunReportName);
    DosCheck(TextWriteLine(report, ""), RunReportName);
    for (uint16_t a = 1; a <= AreaCount; ++a) {
        int64_t live = LiveCount[a];
        LiveCount[a] = live - MaxMessages[a];
        DosCheck(TextWriteLine(report, RunReportLine(a, live, LiveCount[a])), RunReportName);
    }
    DosCheck(TextWriteLine(report, ""), RunReportName);
    DosCheck(TextWriteLine(report, "Total messages: " + NumberText(MessageNumber)), RunReportName);
    DosCheck(TextClose(report), RunReportName);
    ScreenWrite(9, 1, -1, "VEXLOR.LOG written successfully.");
}

// The board appended after the report: it is written again with them.
void UndoReport() { LiveCount = LiveAtReport; }

void RestartAgePass() {
    DeletedCount = 0;
    std::fill(LiveCount.begin(), LiveCount.end(), 0);
}

}  // namespace

const PassSteps AgeSteps = {AgeWorkName, AgeRecord, RestartAgePass, AgePass, WriteReportFile, UndoReport};

void WriteRunReport() {
    ReplaceIndex(AgeSteps);
    OpenCountPassFiles();
}
