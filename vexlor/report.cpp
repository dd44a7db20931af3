// The run report "VEXLOR.LOG" between the passes: each area's live messages
// and what pass 2 will take; the live counts become surpluses, and the
// result of pass 1 becomes the index.
#include <cstdint>

#include "common/screen.h"
#include "vexlor/vexlor.h"

std::string RunReportLine(uint16_t area, int32_t live, int32_t surplus) {
    std::string line = "Area " + RightAligned(NumberText(area), 3) + " has " + RightAligned(NumberText(live), 5) +
                       " active messages.  ";
    if (surplus > 0) line += "Will delete " + RightAligned(NumberText(surplus), 3) + " more.";
    return line;
}

std::vector<std::string> RunReportLines() {
    std::vector<std::string> lines = {"Vexlor log file -- Created on " + DateStamp(), ""};
    for (uint16_t a = 1; a <= AreaCount; ++a) {
        int32_t live = LiveCount[a];
        int64_t surplus = int64_t(live) - MaxMessages[a];
        LiveCount[a] = surplus > INT32_MAX ? INT32_MAX : int32_t(surplus);
        lines.push_back(RunReportLine(a, live, LiveCount[a]));
    }
    lines.push_back("");
    lines.push_back("Total messages: " + NumberText(MessageNumber));
    return lines;
}

void WriteRunReport() {
    TextFile report;
    DosCheck(TextCreate(report, RunReportName), RunReportName);
    for (const std::string& line : RunReportLines()) DosCheck(TextWriteLine(report, line), RunReportName);
    DosCheck(TextClose(report), RunReportName);
    ScreenWrite(9, 1, -1, "VEXLOR.LOG written successfully.");
    ReplaceIndex(AgeWorkName);
    OpenCountPassFiles();
}
