// The defaults dialog: without a usable settings file, four questions in a
// window over the main window give every area the same settings.
#include "platform/charset/ascii.h"
#include "platform/console/console.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

namespace {

constexpr uint8_t AnswerCol = 17;
// The rows below the questions, blank in the dialog as it always was: why
// it opened and what its answers replace.
constexpr uint8_t ReasonLastRow = 14;
constexpr uint8_t ReasonFirstRow = 10;
constexpr size_t ReasonWidth = 36;  // from column 2 to the frame

// One number answer, given to every area by the caller.
int32_t AskNumber(std::string& text, uint8_t row) {
    EditField(text, 4, 4, row, AnswerCol, 7, 1, "####");
    return TextToNumber(text);
}

std::vector<std::string> WrapWords(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string Areas(uint64_t n) { return std::to_string(n) + (n == 1 ? " area" : " areas"); }

}  // namespace

std::vector<std::string> DefaultsReasonLines() {
    const LoadedSettingsFile& loaded = Editor.LoadedSettings;
    std::string text;
    if (loaded.State == SettingsFileState::Absent) {
        text = "There is no VEXLOR11.CFG yet: these answers become the settings of all " + Areas(Editor.AreaCount) +
               " of MSGINFO.SYS.";
    } else if (loaded.State == SettingsFileState::Unreadable) {
        // Kept as the backup only should it be readable when the settings are saved.
        text = "VEXLOR11.CFG cannot be read: these answers replace every area's settings.";
    } else {
        uint64_t size = loaded.ContentHeld ? loaded.Content.size() : uint64_t(loaded.Identity.Size);
        text = "VEXLOR11.CFG holds " + Areas(size / AreaSettingsSize) + ", MSGINFO.SYS " +
               std::to_string(Editor.AreaCount) +
               ": these answers replace every area's settings. The old file is kept as VEXLOR11.BAK.";
    }
    std::vector<std::string> lines = WrapWords(text, ReasonWidth);
    if (lines.size() > size_t(ReasonLastRow - ReasonFirstRow + 1)) lines.resize(ReasonLastRow - ReasonFirstRow + 1);
    return lines;
}

void AskDefaults() {
    SetWindowModes(ModeExplode);
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    TitleWindow(TitleTop, TitleLeft, -1, " Defaults ");
    WindowWrite(1, 2, "I need to know the default settings");
    WindowWrite(2, 2, "for the various deletion modes that");
    WindowWrite(3, 2, "I am capable of.  Please answer the");
    WindowWrite(4, 2, "following questions. ");
    std::vector<std::string> reason = DefaultsReasonLines();
    for (size_t i = 0; i < reason.size(); ++i)
        WindowWrite(uint8_t(ReasonLastRow + 1 - reason.size() + i), 2, reason[i]);
    WindowWrite(6, 5, "Public    : 30");

    std::string text = "30";
    auto publicDays = uint16_t(AskNumber(text, 6));
    for (uint8_t n = 1; n <= Editor.AreaCount; ++n) Editor.DayLimitTable[n].PublicDays = publicDays;

    // The same text again: the private answer starts from the public one.
    WindowWrite(7, 5, "Private   : 30");
    auto privateDays = uint16_t(AskNumber(text, 7));
    for (uint8_t n = 1; n <= Editor.AreaCount; ++n) Editor.DayLimitTable[n].PrivateDays = privateDays;

    WindowWrite(8, 5, "Max. Msgs : 100");
    text = "100";
    auto maxMessages = int16_t(AskNumber(text, 8));
    for (uint8_t n = 1; n <= Editor.AreaCount; ++n) SetMaxMessages(n, maxMessages);

    WindowWrite(9, 2, "Delete received private mail?");
    WindowGotoRC(9, 31);
    uint8_t key = ReadAnswerKey();
    char answer = AsciiUpper(char(key));
    WindowWrite(9, 31, std::string_view(&answer, 1));
    uint8_t received = answer == 'Y' ? 1 : 0;
    for (uint8_t n = 1; n <= Editor.AreaCount; ++n) Editor.ReceivedFlagTable[n] = received;

    RemoveWindow();
}
