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

void WriteRunReport() {
    TextFile report;
    DosCheck(TextCreate(report, RunReportName), RunReportName);
    DosCheck(TextWriteLine(report, "Vexlor log file -- Created on " + DateStamp()), RunReportName);
    DosCheck(TextWriteLine(report, ""), RunReportName);
    for (uint16_t a = 1; a <= AreaCount; ++a) {
        int32_t live = LiveCount[a];
        int64_t surplus = int64_t(live) - MaxMessages[a];
        LiveCount[a] = surplus > INT32_MAX ? INT32_MAX : int32_t(surplus);
        DosCheck(TextWriteLine(report, RunReportLine(a, live, LiveCount[a])), RunReportName);
    }
    DosCheck(TextWriteLine(report, ""), RunReportName);
    DosCheck(TextWriteLine(report, "Total messages: " + NumberText(MessageNumber)), RunReportName);
    DosCheck(TextClose(report), RunReportName);
    ScreenWrite(9, 1, -1, "VEXLOR.LOG written successfully.");
    ReplaceIndex(AgeWorkName);
    OpenCountPassFiles();
}
