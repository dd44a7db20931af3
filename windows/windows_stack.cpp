// The window stack: start-up, closing windows, switching the current
// window, the per-window cursor, hidden and virtual windows. Opening a
// window: windows_make.cpp.
#include <algorithm>
#include <cstring>

#include "common/screen.h"
#include "platform/console/console.h"
#include "platform/heap/heap.h"
#include "platform/machine/memory.h"
#include "platform/machine/video.h"
#include "windows/clip.h"
#include "windows/windows.h"
#include "windows/windows_stack.h"

WindowToolkit Toolkit;

void RaiseError(uint8_t code) { (Toolkit.ErrorHook != nullptr ? Toolkit.ErrorHook : WindowError)(code); }

namespace {

// The heap arrays live in the emulated PC's memory; records are copied in and
// out whole, since that memory gives no alignment to rely on.
template <typename T>
void PutAt(FarPtr base, uint32_t index, const T& value) {
    std::memcpy(PcPointer(base) + index * sizeof(T), &value, sizeof(T));
}
template <typename T>
T GetAt(FarPtr base, uint32_t index) {
    T value;
    std::memcpy(&value, PcPointer(base) + index * sizeof(T), sizeof(T));
    return value;
}

bool IsInside(const WindowRecord& w) { return (w.Modes & ModeInside) != 0; }
// The screen side of a virtual window (not its virtual screen side).
bool IsVirtualScreenSide(const WindowRecord& w) {
    return (w.Modes & ModeVirtual) != 0 && ClassOf(w) == ClassScreen;
}
bool IsVirtualBufferSide(const WindowRecord& w) {
    return (w.Modes & ModeVirtual) != 0 && ClassOf(w) == ClassVirtualWindow;
}

// The screen window: the whole target, no frame.
WindowRecord ScreenWindowRecord(int16_t attr) {
    WindowRecord w{};
    w.Height = Screen.Rows;
    w.Width = Screen.Cols;
    w.WindowAttr = attr;
    w.BorderAttr = attr;
    w.Modes = ClassScreen | ModePermanent;
    w.CursorShape = ScreenGetCursorShape();
    w.Top = 1;
    w.Left = 1;
    ApplyGeometry(w);
    w.CursorRow = 1;
    w.CursorCol = 1;
    w.TargetCopy = Screen;
    return w;
}

void CaptureStackState(WindowStackState& s) {
    std::memcpy(s.Slots, Toolkit.WindowSlots, sizeof(Toolkit.WindowSlots));
    s.Current = Toolkit.CurrentWindow;
    s.Partner = Toolkit.VirtualPartner;
    s.TopSlot = Toolkit.TopSlot;
    s.HiddenFloor = Toolkit.HiddenFloor;
    s.CurrentSlot = Toolkit.CurrentSlot;
    s.PermanentCount = Toolkit.PermanentCount;
    s.InitialShape = Toolkit.InitialShape;
    s.NextModes = Toolkit.NextModes;
}

}  // namespace

void ApplyGeometry(WindowRecord& w) {
    w.Bottom = uint8_t(w.Top + w.Height - 1);
    w.Right = uint8_t(w.Left + w.Width - 1);
    if (w.Frame == 0) {
        w.InnerTop = w.Top;
        w.InnerLeft = w.Left;
        w.InnerHeight = w.Height;
        w.InnerWidth = w.Width;
        w.InnerBottom = w.Bottom;
        w.InnerRight = w.Right;
    } else {
        w.InnerTop = uint8_t(w.Top + 1);
        w.InnerLeft = uint8_t(w.Left + 1);
        w.InnerHeight = uint8_t(w.Height - 2);
        w.InnerWidth = uint8_t(w.Width - 2);
        w.InnerBottom = uint8_t(w.Bottom - 1);
        w.InnerRight = uint8_t(w.Right - 1);
    }
}

ClipRect SavedArea(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint16_t modes) {
    int left = col, w = width, h = height;
    if (modes & (ModeShadowLeft | ModeShadowRight)) {
        w += 2;
        h += 1;
        if (modes & ModeShadowLeft) left -= 2;
    }
    return ClipToTarget(row, left, h, w);
}

FarPtr TakeBlock(uint32_t bytes) {
    if (bytes == 0 || bytes > 0xFFFF) return {0, 0};
    return HeapAlloc(bytes);
}

WindowRecord ReadVirtualSlot(uint16_t index) {
    if (IsNullPtr(Toolkit.VirtualSlots) || index >= VirtualSlotCount) return WindowRecord{};
    return GetAt<WindowRecord>(Toolkit.VirtualSlots, index);
}

void WriteVirtualSlot(uint16_t index, const WindowRecord& record) {
    if (IsNullPtr(Toolkit.VirtualSlots) || index >= VirtualSlotCount) return;
    PutAt(Toolkit.VirtualSlots, index, record);
}

bool ReadPageState(uint8_t page, WindowStackState& state) {
    if (IsNullPtr(Toolkit.PageStates) || page >= Toolkit.PageStateCount) return false;
    state = GetAt<WindowStackState>(Toolkit.PageStates, page);
    return true;
}

bool EnoughHeap(uint32_t bytes) {
    // Sizes live in 16-bit fields, so a block above 64 KB cannot be had either.
    if (HeapMaxAvail() < bytes || bytes > 0xFFFF) {
        RaiseError(WindowErrorHeap);
        return false;
    }
    return true;
}

void SetVirtualScreenSize(uint8_t rows, uint8_t cols) {
    Toolkit.VirtualScreenRows = rows;
    Toolkit.VirtualScreenCols = cols;
    Toolkit.VirtualScreenBytes = uint16_t((uint32_t(rows) + 2) * cols * 2);
}

uint8_t WindowCursorRow() { return uint8_t(ScreenCursorRow() - Toolkit.CurrentWindow.InnerTop + 1); }
uint8_t WindowCursorCol() { return uint8_t(ScreenCursorCol() - Toolkit.CurrentWindow.InnerLeft + 1); }

void PlaceWindowCursor() {
    const WindowRecord& w = Toolkit.CurrentWindow;
    if (w.Modes & ModeVirtual) {
        // Only the screen side shows a cursor: the virtual one, when it lies
        // in the part of the virtual screen that the window shows.
        if (!IsVirtualScreenSide(w) || (w.Modes & ModeNoCursor)) return;
        int dr = int(Toolkit.VirtualPartner.CursorRow) - Toolkit.VirtualPartner.ViewRow;
        int dc = int(Toolkit.VirtualPartner.CursorCol) - Toolkit.VirtualPartner.ViewCol;
        bool inView = dr >= 0 && dr < w.InnerHeight && dc >= 0 && dc < w.InnerWidth;
        if (inView) ScreenGotoRC(uint8_t(w.InnerTop + dr), uint8_t(w.InnerLeft + dc));
        if (BiosDisplayedPage().Page == WritePage) ScreenCursorMode(inView ? 0 : CursorHidden);
        return;
    }
    if (ClassOf(w) == ClassScreen)
        ScreenGotoRC(uint8_t(w.InnerTop + w.CursorRow - 1), uint8_t(w.InnerLeft + w.CursorCol - 1));
}

void WindowGotoRC(uint8_t row, uint8_t col) {
    Toolkit.CurrentWindow.CursorRow = row;
    Toolkit.CurrentWindow.CursorCol = col;
    PlaceWindowCursor();
}

void ClearWindow() {
    const WindowRecord& w = Toolkit.CurrentWindow;
    ClipFill(w.InnerTop, w.InnerLeft, w.InnerHeight, w.InnerWidth, w.WindowAttr, ' ');
    ScreenSetPos(w.InnerTop, w.InnerLeft);
    WindowGotoRC(1, 1);
}

void ActivateWindow() {
    const WindowRecord& w = Toolkit.CurrentWindow;
    Console.TextAttr = uint8_t(w.WindowAttr & 0xFF);
    if (ClassOf(w) != ClassScreen) return;
    if (WritePage == 0) {
        // The console's window is kept to the part of the interior on the screen.
        ClipRect r = ClipToTarget(w.InnerTop, w.InnerLeft, w.InnerHeight, w.InnerWidth);
        if (r.Height != 0)
            ConsoleWindow(r.Col, r.Row, uint8_t(r.Col + r.Width - 1), uint8_t(r.Row + r.Height - 1));
    }
    Screen.WritePos = w.TargetCopy.WritePos;
    if (BiosDisplayedPage().Page == WritePage) ScreenCursorShape(w.CursorShape);
    PlaceWindowCursor();
}

void SelectSlot(uint16_t slot) {
    if (slot >= WindowSlotCount) return;
    Toolkit.CurrentWindow = Toolkit.WindowSlots[slot];
    Toolkit.CurrentSlot = slot;
    Screen = Toolkit.CurrentWindow.TargetCopy;
    if (Toolkit.CurrentWindow.Modes & ModeVirtual)
        Toolkit.VirtualPartner = ReadVirtualSlot(Toolkit.CurrentWindow.VirtualIndex);
}

void StoreCurrentWindow() {
    WindowRecord& w = Toolkit.CurrentWindow;
    if (IsInside(w)) return;
    if (ClassOf(w) == ClassScreen) {
        w.CursorRow = WindowCursorRow();
        w.CursorCol = WindowCursorCol();
        w.CursorShape = ScreenGetCursorShape();
    }
    w.TargetCopy.WritePos = Screen.WritePos;
    if (IsVirtualBufferSide(w)) {
        // Each side goes back to its own array.
        WriteVirtualSlot(w.VirtualIndex, w);
        Toolkit.WindowSlots[Toolkit.CurrentSlot] = Toolkit.VirtualPartner;
        return;
    }
    Toolkit.WindowSlots[Toolkit.CurrentSlot] = w;
    if (IsVirtualScreenSide(w)) WriteVirtualSlot(w.VirtualIndex, Toolkit.VirtualPartner);
}

void SetWindowModes(uint16_t modes) {
    if ((modes & ModeShadowLeft) && (modes & ModeShadowRight)) modes &= uint16_t(~ModeShadowLeft);
    if (modes & ModeInside) modes &= uint16_t(~(ModeHidden | ModeVirtual));
    Toolkit.NextModes = modes;
}

void InitWindows(int16_t attr, bool clear) {
    if (Screen.WaitRetrace != 0) {
        if (RomSignatureIs("ZDS CORP")) {
            Screen.WaitRetrace = 0;
            DefaultWaitRetrace = 0;
        }
    }
    Console.CheckSnow = Screen.WaitRetrace != 0;

    // The stack starts afresh; the program's error routine stays.
    WindowErrorHook hook = Toolkit.ErrorHook;
    Toolkit = {};
    Toolkit.ErrorHook = hook;

    Toolkit.CurrentWindow = ScreenWindowRecord(attr);
    Toolkit.InitialShape = Toolkit.CurrentWindow.CursorShape;
    // The screen window is in its slot from the start, so that an error
    // raised before the pages are prepared still finds a screen to show on.
    Toolkit.WindowSlots[0] = Toolkit.CurrentWindow;

    uint8_t pages = uint8_t(std::min<uint8_t>(LastPage, 1) + 1);
    uint32_t stateBytes = uint32_t(sizeof(WindowStackState)) * pages;
    if (EnoughHeap(stateBytes)) {
        Toolkit.PageStates = TakeBlock(stateBytes);
        if (!IsNullPtr(Toolkit.PageStates)) Toolkit.PageStateCount = pages;
    }
    for (int p = pages - 1; p >= 0; p--) {
        ScreenSelectPage(uint8_t(p));
        if (clear) {
            ClearWindow();
        } else {
            // Without a clear the screen window takes the page's cursor where it stands.
            Screen.WritePos = 0;
            Toolkit.CurrentWindow.CursorRow = ScreenCursorRow();
            Toolkit.CurrentWindow.CursorCol = ScreenCursorCol();
        }
        Toolkit.CurrentWindow.TargetCopy = Screen;
        Toolkit.WindowSlots[0] = Toolkit.CurrentWindow;
        if (Toolkit.PageStateCount != 0) {
            WindowStackState state;
            CaptureStackState(state);
            PutAt(Toolkit.PageStates, uint32_t(p), state);
        }
    }

    uint32_t slotBytes = uint32_t(sizeof(WindowRecord)) * VirtualSlotCount;
    if (EnoughHeap(slotBytes)) Toolkit.VirtualSlots = TakeBlock(slotBytes);
    SetVirtualScreenSize(Screen.Rows, Screen.Cols);
    for (uint16_t i = 0; i < VirtualSlotCount; i++) {
        WindowRecord free{};
        free.Name = FreeVirtualName;
        WriteVirtualSlot(i, free);
    }

    Toolkit.ExplodeDelay = CpuKind >= 2 ? 18 : 12;
    ActivateWindow();
}

void RemoveWindow() {
    if (IsInside(Toolkit.CurrentWindow)) {
        // Back to the window it was made in; its cells stay on the screen.
        switch (ClassOf(Toolkit.CurrentWindow)) {
        case ClassVirtualScreen:
            ActivateHiddenWindow(Toolkit.CurrentWindow.Name);
            break;
        case ClassVirtualWindow:
            ActivateVirtualWindow(Toolkit.CurrentWindow.Name);
            break;
        default:
            SelectSlot(Toolkit.TopSlot);
            break;
        }
    } else if (Toolkit.TopSlot == 0) {
        RaiseError(WindowErrorNoWindow);
    } else {
        if (ClassOf(Toolkit.CurrentWindow) != ClassScreen) {
            StoreCurrentWindow();
            SelectSlot(Toolkit.TopSlot);
        }
        WindowRecord& w = Toolkit.CurrentWindow;
        if (w.Modes & ModePermanent) {
            // Every permanent window removed lowers the count, also one
            // opened out of order; the count does not wrap below zero.
            if (Toolkit.PermanentCount > 0) Toolkit.PermanentCount--;
        } else if (!IsNullPtr(w.SaveBuffer)) {
            ScreenRestore(SavedAreaTop(w), w.SaveLeft, w.SaveHeight, w.SaveWidth, PcPointer(w.SaveBuffer));
            HeapFree(w.SaveBuffer, w.SaveBytes);
            w.SaveBuffer = {0, 0};
        }
        if (w.Modes & ModeVirtual) {
            WindowRecord side = ReadVirtualSlot(w.VirtualIndex);
            HeapFree(side.TargetCopy.Target, side.TargetCopy.PageBytes);
            side.Name = FreeVirtualName;
            side.TargetCopy.Target = {0, 0};
            WriteVirtualSlot(w.VirtualIndex, side);
        }
        Toolkit.WindowSlots[Toolkit.TopSlot] = w;
        Toolkit.TopSlot--;
        SelectSlot(Toolkit.TopSlot);
    }
    ActivateWindow();
}

uint16_t FindWindowByName(uint8_t name) {
    for (int s = Toolkit.TopSlot; s >= 0; s--)
        if (Toolkit.WindowSlots[s].Name == name) return uint16_t(s);
    for (uint16_t s = Toolkit.HiddenFloor; s < WindowSlotCount; s++)
        if (Toolkit.WindowSlots[s].Name == name) return s;
    return WindowSlotCount;
}

namespace {

// Makes the named window current when it carries the mode; otherwise the
// error is raised and nothing changes.
bool SelectNamedWindow(uint8_t name, uint16_t mode, uint8_t error) {
    uint16_t slot = FindWindowByName(name);
    if (slot >= WindowSlotCount || (Toolkit.WindowSlots[slot].Modes & mode) == 0) {
        RaiseError(error);
        return false;
    }
    StoreCurrentWindow();
    SelectSlot(slot);
    return true;
}

}  // namespace

void ActivateHiddenWindow(uint8_t name) {
    if (SelectNamedWindow(name, ModeHidden, WindowErrorNoHidden)) ActivateWindow();
}

void ActivateVirtualWindow(uint8_t name) {
    if (!SelectNamedWindow(name, ModeVirtual, WindowErrorNoVirtual)) return;
    // The screen side becomes the partner, the virtual screen side current.
    std::swap(Toolkit.CurrentWindow, Toolkit.VirtualPartner);
    Screen = Toolkit.CurrentWindow.TargetCopy;
    ActivateWindow();
}
