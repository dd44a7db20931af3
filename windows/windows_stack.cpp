// The window stack: start-up, opening and closing windows, switching the
// current window, the per-window cursor, hidden and virtual windows.
#include <algorithm>
#include <cstring>

#include "common/screen.h"
#include "platform/console/console.h"
#include "platform/heap/heap.h"
#include "platform/machine/memory.h"
#include "platform/machine/rom.h"
#include "platform/machine/video.h"
#include "windows/clip.h"
#include "windows/windows.h"

WindowToolkit Toolkit;

namespace {

void RaiseError(uint8_t code) { (Toolkit.ErrorHook != nullptr ? Toolkit.ErrorHook : WindowError)(code); }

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

bool IsInside(const WindowRecord& w) { return (w.Modes & ModeInside) != 0; }
uint16_t ClassOf(const WindowRecord& w) { return w.Modes & ClassMask; }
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

// The saved area of a window on the screen, cut to the screen: a window or
// shadow reaching past an edge saves (and later restores) just its cells on
// the screen. Its top row is Top, or row 1 for a window asked for at row 0.
ClipRect SavedArea(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint16_t modes) {
    int left = col, w = width, h = height;
    if (modes & (ModeShadowLeft | ModeShadowRight)) {
        w += 2;
        h += 1;
        if (modes & ModeShadowLeft) left -= 2;
    }
    return ClipToTarget(row, left, h, w);
}

uint8_t SavedAreaTop(const WindowRecord& w) { return std::max<uint8_t>(w.Top, 1); }

// A heap block that a 16-bit count can describe, or null.
FarPtr TakeBlock(uint32_t bytes) {
    if (bytes == 0 || bytes > 0xFFFF) return {0, 0};
    return HeapAlloc(bytes);
}

}  // namespace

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
    TextAttr = uint8_t(w.WindowAttr & 0xFF);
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
    CheckSnow = Screen.WaitRetrace != 0;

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

namespace {

// The virtual screen side of a new virtual window: a frameless record over a
// buffer of Toolkit.VirtualScreenRows + 2 rows, the last two carrying the window's top
// and bottom frame lines. Draws into the buffer and leaves Screen as it was.
WindowRecord MakeVirtualSide(WindowRecord win, FarPtr buffer, uint16_t index) {
    WindowRecord side{};
    side.Top = 1;
    side.Left = 1;
    side.Height = Toolkit.VirtualScreenRows;
    side.Width = Toolkit.VirtualScreenCols;
    ApplyGeometry(side);
    side.WindowAttr = win.WindowAttr;
    side.BorderAttr = win.BorderAttr;
    side.Name = win.Name;
    side.Modes = uint16_t(ModeVirtual | ClassVirtualWindow | (win.Modes & ModeNoCursor));
    side.CursorShape = win.CursorShape;
    side.ViewRow = 1;
    side.ViewCol = 1;
    side.VirtualIndex = index;
    side.TargetCopy = {uint8_t(Toolkit.VirtualScreenRows + 2), Toolkit.VirtualScreenCols, Toolkit.VirtualScreenBytes,
                       0, 0, buffer};

    ScreenTarget savedScreen = Screen;
    WindowRecord savedCurrent = Toolkit.CurrentWindow;
    Screen = side.TargetCopy;
    Toolkit.CurrentWindow = side;
    if (win.Frame != 0) {
        ClipFill(side.Bottom + 1, 1, 1, win.InnerWidth, win.BorderAttr, FrameChar(win.Frame, 2));
        ClipFill(side.Bottom + 2, 1, 1, win.InnerWidth, win.BorderAttr, FrameChar(win.Frame, 7));
    }
    ClearWindow();
    Toolkit.CurrentWindow.TargetCopy = Screen;
    side = Toolkit.CurrentWindow;
    Toolkit.CurrentWindow = savedCurrent;
    Screen = savedScreen;
    return side;
}

}  // namespace

namespace {

// A window being made: what its modes come to, where it goes, and the heap
// blocks it holds once reserved.
struct WindowPlan {
    uint8_t Row, Col, Height, Width;
    uint16_t Modes;  // effective modes, without a class
    uint16_t Class;  // the class of the window it is made in
    bool Inside, Permanent, Hidden, Virtual, Shadow;
    bool SavesArea;
    bool CountPermanent;  // in order, so counted
    ClipRect Area;        // the saved area of an ordinary window
    uint32_t Bytes;       // the saved area, or a hidden window's buffer
    uint32_t VirtualBytes;
    uint16_t VirtualIndex;
    FarPtr Block;
    FarPtr VirtualBuffer;
};

// The modes asked for, as the current window allows them: inside any window
// but a screen window a new one is an inside window; a permanent window is
// never hidden. An inside window sits in the current window's interior.
WindowPlan EffectiveModes(uint8_t row, uint8_t col, uint8_t height, uint8_t width) {
    WindowPlan plan{};
    uint16_t e = Toolkit.NextModes & NextModesMask;
    uint16_t c = ClassOf(Toolkit.CurrentWindow);
    if (c != ClassScreen || (e & ModeInside)) {
        e = uint16_t((e | ModeInside) & ~(ModePermanent | ModeHidden | ModeVirtual));
    } else if ((e & ModePermanent) && (e & ModeHidden)) {
        e &= uint16_t(~ModeHidden);
    }
    plan.Modes = e;
    plan.Class = c;
    plan.Inside = e & ModeInside;
    plan.Permanent = e & ModePermanent;
    plan.Hidden = e & ModeHidden;
    plan.Virtual = e & ModeVirtual;
    plan.Shadow = Toolkit.NextModes & (ModeShadowLeft | ModeShadowRight);
    plan.SavesArea = !plan.Inside && !plan.Permanent && !plan.Hidden;
    if (plan.Inside) {
        row = uint8_t(row + Toolkit.WindowSlots[Toolkit.CurrentSlot].InnerTop - 1);
        col = uint8_t(col + Toolkit.WindowSlots[Toolkit.CurrentSlot].InnerLeft - 1);
    }
    plan.Row = row;
    plan.Col = col;
    plan.Height = height;
    plan.Width = width;
    plan.Area = ClipRect{1, 1, 0, 0};
    return plan;
}

// Checks the heap, the permanent order and the virtual entries and takes
// the blocks, all before anything changes, so that a shortage leaves the
// stack as it was. False (the error raised) when the window cannot be made.
bool ReserveWindow(WindowPlan& plan) {
    // The heap a window needs: a hidden window a buffer of its own
    // size, an ordinary one its saved area.
    if (plan.Hidden) {
        plan.Bytes = plan.Shadow ? (uint32_t(plan.Height) + 1) * (uint32_t(plan.Width) + 2) * 2
                                 : uint32_t(plan.Height) * plan.Width * 2;
    } else {
        plan.Area = SavedArea(plan.Row, plan.Col, plan.Height, plan.Width, Toolkit.NextModes);
        plan.Bytes = uint32_t(plan.Area.Height) * plan.Area.Width * 2;
    }
    if (!plan.Inside && !plan.Permanent && !EnoughHeap(plan.Bytes)) return false;
    // An out-of-order permanent window is still made, but not counted.
    if (plan.Permanent) {
        if (Toolkit.PermanentCount == Toolkit.TopSlot)
            plan.CountPermanent = true;
        else
            RaiseError(WindowErrorPermOrder);
    }
    // The virtual screen and a free entry for it.
    plan.VirtualBytes = (uint32_t(Toolkit.VirtualScreenRows) + 2) * Toolkit.VirtualScreenCols * 2;
    if (plan.Virtual) {
        // The buffer's row count (with the two frame lines) must fit 8 bits.
        if (Toolkit.VirtualScreenRows > 253) {
            RaiseError(WindowErrorHeap);
            return false;
        }
        if (!EnoughHeap(plan.VirtualBytes)) return false;
        plan.VirtualIndex = VirtualSlotCount;
        for (uint16_t i = 0; i < VirtualSlotCount && !IsNullPtr(Toolkit.VirtualSlots); i++)
            if (ReadVirtualSlot(i).Name == FreeVirtualName) {
                plan.VirtualIndex = i;
                break;
            }
        if (plan.VirtualIndex == VirtualSlotCount) {
            RaiseError(WindowErrorTooManyVirtual);
            return false;
        }
    }
    if ((plan.SavesArea || plan.Hidden) && plan.Bytes != 0) {
        plan.Block = TakeBlock(plan.Bytes);
        if (IsNullPtr(plan.Block)) {
            RaiseError(WindowErrorHeap);
            return false;
        }
    }
    if (plan.Virtual) {
        plan.VirtualBuffer = TakeBlock(plan.VirtualBytes);
        if (IsNullPtr(plan.VirtualBuffer)) {
            HeapFree(plan.Block, plan.Bytes);
            RaiseError(WindowErrorHeap);
            return false;
        }
    }
    return true;
}

// Counts the window in the stack and fills the current window's record
// with it; a hidden window gets the output target of its own buffer.
void CommitWindowRecord(const WindowPlan& plan, int16_t windowAttr, int16_t borderAttr, uint8_t frame,
                        uint8_t name) {
    if (plan.CountPermanent) Toolkit.PermanentCount++;
    if (plan.Hidden)
        Toolkit.HiddenFloor--;
    else if (!plan.Inside)
        Toolkit.TopSlot++;

    WindowRecord& w = Toolkit.CurrentWindow;
    // The saved area, or a hidden window's own buffer.
    if (plan.Hidden) {
        w.SaveLeft = plan.Col;
        w.SaveWidth = plan.Shadow ? uint8_t(plan.Width + 2) : plan.Width;
        w.SaveHeight = plan.Shadow ? uint8_t(plan.Height + 1) : plan.Height;
        if (Toolkit.NextModes & ModeShadowLeft) w.SaveLeft = uint8_t(plan.Col - 2);
    } else {
        w.SaveLeft = plan.Area.Col;
        w.SaveWidth = plan.Area.Width;
        w.SaveHeight = plan.Area.Height;
    }
    w.SaveBytes = uint16_t(plan.Bytes);
    w.SaveBuffer = plan.SavesArea ? plan.Block : FarPtr{0, 0};
    w.WindowAttr = windowAttr;
    w.BorderAttr = borderAttr;
    w.CreatedFrame = frame;
    w.CursorShape =
        (plan.Modes & ModeNoCursor) ? uint16_t(Toolkit.InitialShape | CursorHidden) : Toolkit.InitialShape;
    // An inside window keeps the Name and slot of the window it is made in.
    if (!plan.Inside) {
        w.Name = name;
        Toolkit.CurrentSlot = Toolkit.TopSlot;
    }
    // Geometry; a hidden window is drawn into its buffer from cell 1,1.
    w.Frame = frame;
    w.Height = plan.Height;
    w.Width = plan.Width;
    if (plan.Hidden) {
        w.Modes = uint16_t(plan.Modes | ClassVirtualScreen);
        w.ViewRow = plan.Row;
        w.ViewCol = plan.Col;
        w.Top = 1;
        w.Left = 1;
        ApplyGeometry(w);
        Screen.Rows = plan.Height;
        Screen.Cols = plan.Width;
        Screen.PageBytes = uint16_t(uint32_t(plan.Height) * plan.Width * 2);
        Screen.WaitRetrace = 0;
        Screen.WritePos = 0;
        Screen.Target = plan.Block;
    } else {
        w.Top = plan.Row;
        w.Left = plan.Col;
        w.Modes = uint16_t(plan.Modes | plan.Class);
        ApplyGeometry(w);
    }
    w.VirtualIndex = 0;
    if (plan.Virtual) {
        w.VirtualIndex = plan.VirtualIndex;
        Toolkit.VirtualPartner = MakeVirtualSide(w, plan.VirtualBuffer, plan.VirtualIndex);
        WriteVirtualSlot(plan.VirtualIndex, Toolkit.VirtualPartner);
    }
    ScreenSetPos(w.InnerTop, w.InnerLeft);
    w.TargetCopy = Screen;
    w.CursorRow = 1;
    w.CursorCol = 1;
}

// Saves what the window covers, draws it (with its opening effect and
// shadow), puts it in its slot and makes the right window current.
void DrawNewWindow(const WindowPlan& plan) {
    WindowRecord& w = Toolkit.CurrentWindow;
    if (plan.SavesArea && !IsNullPtr(plan.Block))
        ScreenSave(SavedAreaTop(w), w.SaveLeft, w.SaveHeight, w.SaveWidth, PcPointer(plan.Block));
    if ((plan.Modes & ModeExplode) && plan.Class == ClassScreen && !plan.Hidden)
        ExplodeWindow();
    else
        DrawWindowFrame(w.Top, w.Left, w.Height, w.Width, (plan.Modes & ModeNoClear) == 0);
    if (plan.Hidden) {
        Toolkit.WindowSlots[Toolkit.HiddenFloor] = w;
        SelectSlot(Toolkit.TopSlot);
    } else {
        DrawShadow();
        if (!plan.Inside) Toolkit.WindowSlots[Toolkit.TopSlot] = w;
    }
    ActivateWindow();
}

}  // namespace

void MakeWindow(uint8_t row, uint8_t col, uint8_t height, uint8_t width, int16_t windowAttr,
                int16_t borderAttr, uint8_t frame, uint8_t name) {
    // A free slot, even for a window that takes none.
    if (Toolkit.HiddenFloor - 1 == Toolkit.TopSlot) {
        RaiseError(WindowErrorTooMany);
        return;
    }
    StoreCurrentWindow();
    WindowPlan plan = EffectiveModes(row, col, height, width);
    if (!ReserveWindow(plan)) return;
    CommitWindowRecord(plan, windowAttr, borderAttr, frame, name);
    DrawNewWindow(plan);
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
