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

std::vector<std::string> RunReportLines() {
    std::vector<std::string> lines = {"Vexlor log file -- Created on " + DateStamp(), ""};
    for (uint16_t a = 1; a <= Deletion.AreaCount; ++a) {
        int64_t live = Deletion.LiveCount[a];
        Deletion.LiveCount[a] = live - Deletion.MaxMessages[a];
        lines.push_back(RunReportLine(a, live, Deletion.LiveCount[a]));
    }
    lines.push_back("");
    lines.push_back("Total messages: " + NumberText(Deletion.MessageNumber));
    return lines;
}

namespace {

std::vector<int64_t> LiveAtReport;

void WriteReportFile() {
    LiveAtReport = Deletion.LiveCount;
    TextFile report;
    DosCheck(TextCreate(report, RunReportName), RunReportName);
    for (const std::string& line : RunReportLines()) DosCheck(TextWriteLine(report, line), RunReportName);
    DosCheck(TextClose(report), RunReportName);
    ScreenWrite(9, 1, -1, "VEXLOR.LOG written successfully.");
}

// The board appended after the report: it is written again with them.
void UndoReport() { Deletion.LiveCount = LiveAtReport; }

void RestartAgePass() {
    Deletion.DeletedCount = 0;
    std::fill(Deletion.LiveCount.begin(), Deletion.LiveCount.end(), 0);
}

}  // namespace

const PassSteps AgeSteps = {AgeWorkName, AgeRecord, RestartAgePass, AgePass, WriteReportFile, UndoReport};

void WriteRunReport() {
    ReplaceIndex(AgeSteps);
    OpenCountPassFiles();
}
