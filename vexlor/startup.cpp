// Start-up of the deletion program: banner, today's date, the settings, and
// the choice between the deletion run, the settings listing and the usage text.
#include "common/screen.h"
#include "platform/charset/ascii.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/dos/dos_output.h"
#include "platform/dos/dos_records.h"
#include "platform/machine/bios.h"
#include "vexlor/vexlor.h"

// Holds the one global run state, fills its date and settings tables, and picks what the program
// does from its first parameter. PrepareToday ends by loading the settings, and both the listing
// and the deletion run depend on those tables, which are indexed by area number. A settings file
// that cannot be opened ends the program there, with a hint that tells an absent file from one
// that is present but unusable.
RunState Deletion;

namespace {

// Code page 437 box characters.
constexpr char BoxTopLeft = char(0xDA);
constexpr char BoxHorizontal = char(0xC4);
constexpr char BoxTopRight = char(0xBF);
constexpr char BoxVertical = char(0xB3);
constexpr char BoxBottomLeft = char(0xC0);
constexpr char BoxBottomRight = char(0xD9);
constexpr char BoxTopTee = char(0xC2);
constexpr char BoxBottomTee = char(0xC1);

// Columns between the two side borders; with the borders and the trailing blank a banner line is
// 64 characters long.
constexpr size_t BannerInner = 61;

std::string BannerText(std::string_view text) {
    std::string line(1, BoxVertical);
    line += "   ";
    line += text;
    // Pads a short text and cuts a long one, so the right border stays in its column; after the
    // border and three blanks, 58 characters of text fit.
    line.resize(1 + BannerInner, ' ');
    line += BoxVertical;
    line += ' ';
    return line;
}

std::string BannerRule(char left, char right) {
    std::string line(1, left);
    line.append(BannerInner, BoxHorizontal);
    line += right;
    line += ' ';
    return line;
}

// Blanks the screen (one row and one column past its edge, as the program
// always asked) and homes the cursor, through the BIOS.
void ClearAndHome() {
    BiosClearWindow(0x07, 0, 0, 25, 80);
    BiosSetCursor(0, 0, 0);
}

}  // namespace

std::string BannerLine(int n) {
    switch (n) {
        case 1: return BannerRule(BoxTopLeft, BoxTopRight);
        case 2: return BannerText("Vexlor v1.1 - a Corvane message deletion program");
        case 3: return BannerText("");
        case 4: return BannerText("Copyright (c) 2026 the Vexlor developers, MIT licence");
        case 5: return BannerText("Free software: see LICENSE; the guide: man vexlor");
        case 6: return BannerRule(BoxBottomLeft, BoxBottomRight);
        default: return {};
    }
}

void ShowBanner() {
    ClearAndHome();
    ScreenCursorMode(CursorHidden);
    // A banner line's number is also its screen row.
    for (int n = 1; n <= 6; ++n) ScreenWrite(uint8_t(n), 1, 15, BannerLine(n));
}

void PrepareToday() {
    Deletion.DeletedCount = 0;
    DosDate date = DosGetDate();
    Deletion.Today = DayNumber(date.Day, date.Month, date.Year);
    Deletion.TodayDayText = NumberText(date.Day);
    Deletion.TodayMonthText = MonthName(date.Month);
    LoadSettings();
}

void LoadSettings() {
    RecordFile file;
    uint16_t opened = RecordOpenRead(file, SettingsFileName, AreaSettingsSize);
    if (opened != DosOk) {
        std::string folder = DosCurrentFolder();
        std::string there = DosWhatIsThere(SettingsFileName, opened);
        // Nothing found at the name means the program was probably started in the wrong folder;
        // otherwise the hint says what stands there and, where rights are the trouble, how to get
        // past them.
        if (there.empty())
            SetAbortHint("Vexlor: no VEXLOR11.CFG in " + folder +
                         ". Run vexlor in the board's folder, where vexset writes VEXLOR11.CFG.");
        else
            SetAbortHint("Vexlor: VEXLOR11.CFG in " + folder + " " + there +
                         RightsClause(opened, HostPathOf(SettingsFileName)) + ".");
        ScreenCursorMode(0);
        // A link the link rule refuses is no missing file: nothing is written.
        if (DosRefusedLink()) DosRefusedLinkError(SettingsFileName);
        // Does not return, so the hint has to be set before this and the code below can count on
        // an open file.
        WriteErrorLogAndAbort("You need to run VEXSET!");
    }
    // The tables hold 200 areas; a longer file is read for its first 200.
    Deletion.AreaCount = uint16_t(file.Size > uint32_t(MaxAreas) ? MaxAreas : file.Size);
    // One entry more than there are areas, so that an area number is its own index: 12 areas give
    // 13 entries, with entry 0 unused.
    Deletion.MaxMessages.assign(size_t(Deletion.AreaCount) + 1, 0);
    Deletion.LiveCount.assign(size_t(Deletion.AreaCount) + 1, 0);
    // These tables have a fixed size and are cleared whole, so that areas beyond AreaCount keep
    // nothing from an earlier load.
    Deletion.PublicDays.fill(0);
    Deletion.PrivateDays.fill(0);
    Deletion.DeleteReceivedPrivate.fill(false);
    // Sized for the largest AreaCount possible, which is why the count is capped before the read.
    uint8_t records[MaxAreas * AreaSettingsSize];
    DosCheck(RecordRead(file, records, Deletion.AreaCount, nullptr), SettingsFileName);
    for (uint16_t n = 1; n <= Deletion.AreaCount; ++n) {
        // Areas count from 1 and records from 0: area 3 starts two record lengths into the buffer.
        AreaSettings s = DecodeAreaSettings(records + (n - 1) * AreaSettingsSize);
        Deletion.PublicDays[n] = s.PublicDays;
        Deletion.PrivateDays[n] = s.PrivateDays;
        Deletion.DeleteReceivedPrivate[n] = s.DeleteReceivedPrivate != 0;
        Deletion.MaxMessages[n] = s.MaxMessages;
    }
    DosCheck(RecordClose(file), SettingsFileName);
}

std::vector<std::string> SettingsListing() {
    std::vector<std::string> lines;
    std::string top(1, BoxTopLeft), middle(1, BoxVertical), bottom(1, BoxBottomLeft);
    static const std::array<std::string_view, 5> heads = {" Area ", " Public ", " Private ", "  NumMsgs  ",
                                                          " RcvPrv "};
    // The three heading lines grow together, so the dividers line up: " Area " gives six rule
    // characters above and below, then a tee, or a corner after the last heading.
    for (size_t i = 0; i < heads.size(); ++i) {
        bool last = i + 1 == heads.size();
        top.append(heads[i].size(), BoxHorizontal);
        top += last ? BoxTopRight : BoxTopTee;
        middle += heads[i];
        middle += BoxVertical;
        bottom.append(heads[i].size(), BoxHorizontal);
        bottom += last ? BoxBottomRight : BoxBottomTee;
    }
    lines.push_back(top + ' ');
    lines.push_back(middle + ' ');
    lines.push_back(bottom + ' ');
    for (uint16_t n = 1; n <= Deletion.AreaCount; ++n) {
        // The widths add up to place each value under its heading without dividers: the values end
        // in columns 5, 13, 23, 35 and 44, and the Private heading, for instance, spans columns 18
        // to 26.
        std::string line = RightAligned(NumberText(n), 5);
        line += RightAligned(NumberText(Deletion.PublicDays[n]), 8);
        line += RightAligned(NumberText(Deletion.PrivateDays[n]), 10);
        line += RightAligned(NumberText(Deletion.MaxMessages[n]), 12);
        line += RightAligned(Deletion.DeleteReceivedPrivate[n] ? "Y" : "N", 9);
        lines.push_back(line);
    }
    return lines;
}

void ListSettings() {
    ClearAndHome();
    // Goes to standard output and not through ScreenWrite, so the listing can be redirected; a
    // failed write is checked like any other DOS call.
    for (const std::string& line : SettingsListing()) DosCheck(DosWriteLineStdout(line), "standard output");
    ScreenCursorMode(0);
}

void ShowUsage() {
    static const struct {
        uint8_t Row;
        const char* Text;
    } usage[] = {
        {8, "Sorry, but you have entered an invalid command-"},
        {9, "line parameter.  At current, Vexlor supports only"},
        {10, "one option - an `S' on the command line will tell"},
        {11, "Vexlor to list on screen it's configuration "},
        {12, "settings."},
        {15, "For a more in-depth discussion on this subject"},
        {16, "you should see the documentation."},
    };
    // The texts start at row 8, which leaves the banner in rows 1 to 6 standing.
    for (const auto& line : usage) ScreenWrite(line.Row, 1, -1, line.Text);
    ScreenCursorMode(0);
    ScreenGotoRC(23, 1);
    // A screen that nobody sees (cron, a batch): a typo in the command would
    // otherwise end with 0 and no word that no run took place.
    DosTellLine("vexlor: \"" + ShownName(DosParamStr(1)) +
                "\" is no parameter of vexlor, so no deletion run took place (S lists the settings; vexlor --help)");
}

void ChooseMode() {
    // Only a call without parameters can lead to a deletion run or a preview; with a parameter
    // given, the preview setting is not looked at here.
    if (DosParamCount() == 0) {
        if (Deletion.Previewing) return PreviewRun();
        // One run at a time, and none beside vexset or vexconv.
        LockBoard();
        // The order is fixed: the passes need the opened message base, and the report must stand
        // between them because it turns pass 1's live counts into the surpluses pass 2 spends.
        OpenMessageBase();
        AgePass();
        WriteRunReport();
        CountPass();
        FinishRun();
        return;
    }
    // Either case of the letter will do, but it must be the whole first parameter: "/S" gets the
    // usage text, while anything after a plain S is ignored.
    if (AsciiUpperText(DosParamStr(1)) == "S")
        ListSettings();
    else
        ShowUsage();
}
