// The working screen: one area at a time in the main window, stepped
// through with the cursor keys, and the edit form over its four settings.
#include "common/screen.h"
#include "platform/terminal/keys.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

namespace {

constexpr int16_t ValueAttr = 0x17;
constexpr int16_t KeepAttr = -1;
// Cells cleared for a shown value: the widest 16-bit value ("-32768", or a
// five-digit count) is written whole, so clearing only the four cells of
// the field would leave its last digits behind under a shorter value.
constexpr uint8_t ValueCells = 6;
constexpr uint8_t NameCells = 70;

constexpr uint8_t HelpRow = 9;
constexpr uint8_t HelpCol = 12;
constexpr uint8_t HelpCells = 55;

constexpr std::string_view BrowseHelpLines[4] = {
    "Use the cursor keys to scan through the areas one at ",
    "a time.  Press <HOME> to jump to the first area, and ",
    "<END> to jump to the last.  Press <RETURN> to modify ",
    "the stats for an area, <ESC> when you are done.      ",
};
constexpr std::string_view PublicHelpLines[4] = {
    "Here you are expected to enter the number of days to ",
    "allow a public message to remain on the board before ",
    "being deleted.  Only numbers are valid.              ",
    "Press <RETURN> when you are finished.                ",
};
constexpr std::string_view PrivateHelpLines[4] = {
    "Here you are expected to enter the number of days to ",
    "allow private messages to remain on the board before ",
    "being deleted.  Only numbers are valid.              ",
    "Press <RETURN> when you are finished.                ",
};
constexpr std::string_view MaxHelpLines[4] = {
    "Here you are expected to enter the maximum number   ",
    "of messages to be allowed within this area.  Only   ",
    "numbers are valid.  Press  <RETURN>  when you are   ",
    "done.                                               ",
};
constexpr std::string_view ReceivedHelpLines[4] = {
    "This option will delete all mail tagged as both     ",
    "private and received.  Enter a <Y> or an <N>.       ",
    "Entry on this field ends all data input.            ",
    "Press <RETURN> when you are finished.               ",
};

void ShowHelp(const std::string_view (&lines)[4]) {
    ClearHelp();
    for (uint8_t i = 0; i < 4; ++i) WindowWrite(uint8_t(HelpRow + i), HelpCol, lines[i]);
}

void ShowValue(uint8_t row, uint8_t col, int32_t value) {
    WindowClearField(row, col, ValueCells, KeepAttr);
    FieldWrite(row, col, ValueAttr, NumberToText(value));
}

// One number field of the form: the value offered as at most four
// characters, taken back as the field's text converted. A field the
// operator did not edit keeps the stored value: a five-digit maximum walked
// through with Enter would otherwise be cut to its first four digits, and
// the next run would delete for the cut value.
int32_t EditNumber(int32_t value, uint8_t row, uint8_t col) {
    std::string text = NumberToText(value).substr(0, 4);
    // Only what the field takes stays on show.
    WindowClearField(row, col, ValueCells, KeepAttr);
    EditField(text, 4, 4, row, col, 7, 0x10, "####");
    if (!Editor.FieldEdit.Edited) {
        // Shown whole again, the digits past the field in the window's colours.
        std::string whole = NumberToText(value);
        if (whole.size() > 4) FieldWrite(row, col, KeepAttr, whole);
        return value;
    }
    return TextToNumber(text);
}

}  // namespace

void BrowseAreas() {
    uint8_t area = 1;
    AreaListFirst(Editor.Areas);
    ShowBrowseHelp();
    ScreenCursorMode(CursorHidden);
    bool quit = false;
    Editor.LastField = FormFieldCount;
    ShowKeyLine(AreasKeyLine, KeyLineRow);
    while (!quit) {
        ShowArea(area);
        KeyPress key = ReadKeyPress();
        if (key.Code == 0) BrowseExtendedKey(area, key.Scan);
        else if (key.Code == KeyEnter) EditArea(area);
        else if (key.Code == KeyEsc) quit = true;
        else RejectBeep();
    }
}

void BrowseExtendedKey(uint8_t& area, uint8_t scan) {
    switch (scan) {
        case ScanHome:
            area = 1;
            AreaListFirst(Editor.Areas);
            break;
        case ScanUp:
            area = area <= 1 ? Editor.AreaCount : uint8_t(area - 1);
            AreaListPrev(Editor.Areas);
            break;
        case ScanEnd:
            area = Editor.AreaCount;
            AreaListLast(Editor.Areas);
            break;
        case ScanDown:
            area = area >= Editor.AreaCount ? 1 : uint8_t(area + 1);
            AreaListNext(Editor.Areas);
            break;
        default:
            RejectBeep();
            break;
    }
}

void ShowArea(uint8_t area) {
    AreaInfo info;
    AreaListGet(Editor.Areas, info);
    WindowClearField(2, 8, NameCells, KeepAttr);
    // Cut to the cells cleared for it, so a long name never runs into the frame.
    std::string line = NumberToText(area) + " -- " + AreaName(info);
    FieldWrite(2, 8, ValueAttr, std::string_view(line).substr(0, NameCells));
    ShowValue(4, 14, Editor.DayLimitTable[area].PublicDays);
    ShowValue(5, 14, Editor.DayLimitTable[area].PrivateDays);
    ShowValue(4, 50, GetMaxMessages(area));
    FieldWrite(5, 50, ValueAttr, Editor.ReceivedFlagTable[area] != 0 ? "Y" : "N");
}

void EditArea(uint8_t area) {
    ScreenCursorMode(0);
    uint16_t publicDays = Editor.DayLimitTable[area].PublicDays;
    uint16_t privateDays = Editor.DayLimitTable[area].PrivateDays;
    int16_t maxMessages = GetMaxMessages(area);
    uint8_t received = Editor.ReceivedFlagTable[area];
    Editor.CurrentField = 1;
    ShowKeyLine(FieldsKeyLine, KeyLineRow);
    do {
        switch (Editor.CurrentField) {
            case 1: EditDaysField(publicDays, 0, 4, 14); break;
            case 2: EditDaysField(privateDays, 1, 5, 14); break;
            case 3: EditMaxField(maxMessages, 4, 50); break;
            case 4: EditYesNoField(received); break;
            default: break;
        }
    } while (!(Editor.CurrentField > Editor.LastField || Editor.EscapePressed));
    if (!Editor.EscapePressed && AskAcceptChanges()) {
        Editor.DayLimitTable[area] = {publicDays, privateDays};
        SetMaxMessages(area, maxMessages);
        Editor.ReceivedFlagTable[area] = received;
    }
    ShowKeyLine(AreasKeyLine, KeyLineRow);
    ShowBrowseHelp();
    ScreenCursorMode(CursorHidden);
}

void EditDaysField(uint16_t& value, uint8_t which, uint8_t row, uint8_t col) {
    if (which == 1) ShowPrivateHelp();
    else ShowPublicHelp();
    value = uint16_t(EditNumber(value, row, col));
    ClearHelp();
}

void EditMaxField(int16_t& value, uint8_t row, uint8_t col) {
    ShowMaxHelp();
    value = int16_t(EditNumber(value, row, col));
    ClearHelp();
}

void EditYesNoField(uint8_t& flag) {
    std::string text = flag != 0 ? "Y" : "N";
    ShowReceivedHelp();
    EditField(text, 1, 1, 5, 50, 7, 0x10, "U");
    flag = text == "Y" ? 1 : 0;
}

bool AskAcceptChanges() {
    ShowKeyLine("Accept changes? [y/N]", KeyLineRow);
    uint8_t key = ReadAnswerKey();
    ShowKeyLine(AreasKeyLine, KeyLineRow);
    return key == 'Y' || key == 'y';
}

void ClearHelp() {
    for (uint8_t i = 0; i < 4; ++i) WindowClearField(uint8_t(HelpRow + i), HelpCol, HelpCells, KeepAttr);
}

void ShowBrowseHelp() { ShowHelp(BrowseHelpLines); }
void ShowPublicHelp() { ShowHelp(PublicHelpLines); }
void ShowPrivateHelp() { ShowHelp(PrivateHelpLines); }
void ShowMaxHelp() { ShowHelp(MaxHelpLines); }
void ShowReceivedHelp() { ShowHelp(ReceivedHelpLines); }
