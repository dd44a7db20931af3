// The standard error routine of the toolkit: every window is abandoned, a
// framed error window in the middle of the screen names the error, and the
// program ends.
#include <algorithm>
#include <string>

#include "common/screen.h"
#include "platform/dos/dos_errors.h"
#include "platform/heap/heap.h"
#include "windows/windows.h"

namespace {

const char* ErrorText(uint8_t code) {
    switch (code) {
    case WindowErrorHeap: return "Not enough Heap space!";
    case WindowErrorTooMany: return "Too many Windows!";
    case WindowErrorTooManyVirtual: return "Too many Virtual Windows!";
    case WindowErrorPermOrder: return "Perm window out of order!";
    case WindowErrorNoWindow: return "No window to remove!";
    case WindowErrorNoHidden: return "Hidden window not found!";
    case WindowErrorNoVirtual: return "Virtual screen not found!";
    case WindowErrorNoPage: return "Video page not available!";
    case WindowErrorSubmenu: return "A Submenu could not fit!";
    default: return nullptr;
    }
}

constexpr size_t ErrorLineMax = 40;
constexpr uint8_t ErrorWindowHeight = 5;
constexpr uint8_t ErrorWindowWidth = 42;

}  // namespace

void WindowErrorLines(uint8_t code, std::string& line1, std::string& line2) {
    const char* text = ErrorText(code);
    // Codes without a text of their own are never raised by the toolkit; a
    // program's own code still gets a line that names it.
    line1 = text != nullptr ? text : "Window error " + std::to_string(code) + "!";
    line2.clear();
    if (code == WindowErrorHeap)
        line2 = "Mem=" + std::to_string(HeapMemAvail()) + "/Max=" + std::to_string(HeapMaxAvail());
    line1.resize(std::min(line1.size(), ErrorLineMax));
    line2.resize(std::min(line2.size(), ErrorLineMax));
}

void ShowWindowError(uint8_t code) {
    std::string line1, line2;
    WindowErrorLines(code, line1, line2);

    // Abandon every window as it stands: nothing is restored or released.
    // Hidden windows go too, so that the error window always finds a slot.
    Toolkit.TopSlot = 0;
    Toolkit.HiddenFloor = WindowSlotCount;
    Toolkit.CurrentSlot = 0;
    Toolkit.CurrentWindow = Toolkit.WindowSlots[0];
    Screen = Toolkit.CurrentWindow.TargetCopy;
    ScreenSelectPage(0);
    ScreenShowPage(0);

    int row = std::max((int(Screen.Rows) - ErrorWindowHeight) / 2 + 1, 1);
    int col = std::max((int(Screen.Cols) - ErrorWindowWidth) / 2 + 1, 1);
    Toolkit.NextModes = ModeInside;
    MakeWindow(uint8_t(row), uint8_t(col), ErrorWindowHeight, ErrorWindowWidth, 0x70, 0xF0, 3, 6);
    WindowWriteCentered(1, line1);
    WindowWriteCentered(2, line2);
    WindowWriteCentered(3, "Program halted.");
    ScreenCursorShape(StartCursor);
}

void WindowError(uint8_t code) {
    ShowWindowError(code);
    DosExit(0);
}
