// The defaults dialog: without a usable settings file, four questions in a
// window over the main window give every area the same settings.
#include "platform/charset/ascii.h"
#include "platform/console/console.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

namespace {

constexpr uint8_t AnswerCol = 17;

// One number answer, given to every area by the caller.
int32_t AskNumber(std::string& text, uint8_t row) {
    EditField(text, 4, 4, row, AnswerCol, 7, 1, "####");
    return TextToNumber(text);
}

}  // namespace

void AskDefaults() {
    SetWindowModes(ModeExplode);
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    TitleWindow(TitleTop, TitleLeft, -1, " Defaults ");
    WindowWrite(1, 2, "I need to know the default settings");
    WindowWrite(2, 2, "for the various deletion modes that");
    WindowWrite(3, 2, "I am capable of.  Please answer the");
    WindowWrite(4, 2, "following questions. ");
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
