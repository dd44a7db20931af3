// The small operations the editor's parts share: the settings tables'
// maximum column, the key line, key reading, the fatal message, and numbers
// as field texts, the cleared screen.
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/dos/dos_text.h"
#include "platform/dos/dos_output.h"
#include "platform/machine/bios.h"
#include "platform/terminal/input.h"
#include "platform/terminal/signals.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

int16_t GetMaxMessages(uint8_t area) { return Editor.MaxMessagesTable[area]; }

void SetMaxMessages(uint8_t area, int16_t value) { Editor.MaxMessagesTable[area] = value; }

void ShowKeyLine(std::string_view text, uint8_t row) {
    WindowClearRow(row);
    WindowWrite(row, 2, text.substr(0, 80));
}

KeyPress ReadKeyPress(uint8_t (*readCode)()) {
    for (;;) {
        KeyPress key{readCode(), 0};
        if (key.Code == 0) {
            key.Scan = readCode();
        } else if (key.Code == TerminalLineCharacters().Suspend && TerminalKeysFromTerminal()) {
            // The terminal's suspend key (Ctrl-Z) stops the editor as it
            // stops any program in a shell; after fg the screen comes back
            // whole. In a key script it stays a key.
            TerminalSuspend();
            continue;
        }
        return key;
    }
}

uint8_t ReadAnswerKey() {
    // An extended key answers as a whole: its scan code is not left over.
    return ReadKeyPress().Code;
}

void ClearScreen() {
    // Scroll up with AL = 0 blanks the whole window, from row 0, column 0 to
    // row 24, column 79 (always 25 x 80), in light grey on black; then the
    // cursor goes to page 0, row 0, column 0.
    BiosClearWindow(0x07, 0, 0, 24, 79);
    BiosSetCursor(0, 0, 0);
}

void FatalMessage(std::string_view text, uint8_t exitCode, std::string_view hint) {
    ClearScreen();
    // DOS standard output: on the terminal it is written where ClearScreen
    // left the cursor, the top row; redirected, it goes to the file. (The
    // console unit's own output would land inside the main window's text
    // window and never reach a redirected file.)
    DosWriteLineStdout(text.substr(0, 255));
    if (!hint.empty()) {
        if (DosStdoutIsConsole()) DosWriteLineStdout(hint);
        DosTellLine(hint);
    }
    DosExit(exitCode);
}

std::string NumberToText(int32_t value) { return std::to_string(value); }

int32_t TextToNumber(std::string_view text) {
    // The run-time's conversion, decimal only: a field's number is never "+"
    // or "$" written.
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos || text.find_first_of("+$") != std::string_view::npos) return 0;
    int32_t value = 0;
    bool tooLarge = false;
    return DosTextToInteger(text.substr(start), value, tooLarge) ? value : 0;
}
