// Opening a window: the modes it gets in the current window, the heap it
// needs (taken before anything changes), its record and its drawing.
#include "common/screen.h"
#include "platform/console/console.h"
#include "platform/heap/heap.h"
#include "platform/machine/memory.h"
#include "windows/clip.h"
#include "windows/windows.h"
#include "windows/windows_stack.h"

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

// The saved area, or a hidden window's own buffer.
void SetSavedArea(WindowRecord& w, const WindowPlan& plan) {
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
}

// Geometry; a hidden window is drawn into its buffer from cell 1,1.
void PlaceWindow(WindowRecord& w, const WindowPlan& plan, uint8_t frame) {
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
    SetSavedArea(w, plan);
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
    PlaceWindow(w, plan, frame);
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
