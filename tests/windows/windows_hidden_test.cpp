// Hidden windows drawn into buffers of their own, and virtual windows with
// their virtual screen side.
#include "windows_fixture.h"

namespace {

using WindowHiddenTest = WindowsTest;

// Points at the character of a cell, with the attribute in the byte after it. Rows are as long as
// the target's own width, not 80: in a buffer 20 wide, row 2, column 2 is at byte (20 + 1) * 2 =
// 42. Both numbers count from 1 and must lie inside the buffer.
const uint8_t* BufferCell(const ScreenTarget& t, int row, int col) {
    return PcPointer(t.Target) + ((row - 1) * t.Cols + (col - 1)) * 2;
}

TEST_F(WindowHiddenTest, AHiddenWindowIsDrawnIntoItsBufferAndTheCurrentWindowStays) {
    MainWindow();
    auto screen = Snapshot();
    SetWindowModes(ModeHidden);
    MakeWindow(5, 10, 6, 20, 0x1E, 0x1F, 2, 9);
    EXPECT_TRUE(RecordedErrors.empty());
    EXPECT_EQ(Snapshot(), screen);
    // A hidden window takes the highest free slot and lowers the floor from 8 to 7. It is not
    // stacked, so the top slot and the current window stay those of the main window.
    EXPECT_EQ(Toolkit.HiddenFloor, 7);
    EXPECT_EQ(Toolkit.TopSlot, 1);
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 1);
    EXPECT_EQ(Screen.Target.Segment, ScreenSegment);

    // A reference to the slot itself, not a copy, so the checks further down see its state at that
    // time.
    const WindowRecord& h = Toolkit.WindowSlots[7];
    EXPECT_EQ(h.Modes, ModeHidden | ClassVirtualScreen);
    // ViewRow and ViewCol keep the place asked for on the screen, while Top, Bottom and Right
    // count inside the buffer, from 1.
    EXPECT_EQ(h.ViewRow, 5);
    EXPECT_EQ(h.ViewCol, 10);
    EXPECT_EQ(h.Top, 1);
    EXPECT_EQ(h.Bottom, 6);
    EXPECT_EQ(h.Right, 20);
    EXPECT_EQ(h.TargetCopy.Rows, 6);
    EXPECT_EQ(h.TargetCopy.Cols, 20);
    EXPECT_EQ(h.TargetCopy.WaitRetrace, 0);
    // The interior starts at row 2, column 2 of the buffer, with 20 cells to a row.
    EXPECT_EQ(h.TargetCopy.WritePos, (1 * 20 + 1) * 2);
    EXPECT_EQ(BufferCell(h.TargetCopy, 1, 1)[0], 0xDA);
    EXPECT_EQ(BufferCell(h.TargetCopy, 1, 1)[1], 0x1F);
    EXPECT_EQ(BufferCell(h.TargetCopy, 6, 20)[0], 0xD9);
    EXPECT_EQ(BufferCell(h.TargetCopy, 2, 2)[0], ' ');
    EXPECT_EQ(BufferCell(h.TargetCopy, 2, 2)[1], 0x1E);

    // Output goes into the buffer while it is current.
    ActivateHiddenWindow(9);
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 9);
    // Row 1, column 1 of the interior is row 2, column 2 of the buffer, as the frame takes the
    // first of each.
    WindowWrite(1, 1, "Hi");
    TitleWindow(TitleTop, TitleLeft, -1, "T");
    EXPECT_EQ(BufferCell(h.TargetCopy, 2, 2)[0], 'H');
    EXPECT_EQ(BufferCell(h.TargetCopy, 2, 3)[0], 'i');
    EXPECT_EQ(BufferCell(h.TargetCopy, 1, 3)[0], 'T');
    EXPECT_EQ(Snapshot(), screen);

    // An inside window in it is drawn there too, and returns to it.
    SetWindowModes(0);
    // No mode asks for an inside window here; it becomes one because a hidden window is current.
    // Its position counts from the interior, so 2, 2 lands on buffer row 3, column 3, and the name
    // stays 9.
    MakeWindow(2, 2, 3, 6, 0x70, 0x70, 2, 5);
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 9);
    EXPECT_EQ(BufferCell(h.TargetCopy, 3, 3)[0], 0xDA);
    EXPECT_EQ(Snapshot(), screen);
    RemoveWindow();
    // The first removal ended the inside window, and the hidden one is current again.
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, ModeHidden | ClassVirtualScreen);

    // Removing while it is current removes the top window of the stack.
    RemoveWindow();
    EXPECT_EQ(Toolkit.TopSlot, 0);
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, 0x1002);
    EXPECT_EQ(Screen.Target.Segment, ScreenSegment);
    // The removal took the main window from the stack; the hidden window keeps its slot and can
    // still be found by name.
    EXPECT_EQ(Toolkit.HiddenFloor, 7);
    EXPECT_TRUE(RecordedErrors.empty());

    EXPECT_EQ(FindWindowByName(9), 7);
    // A name that is not found gives 8, one past the last slot, so the result must be checked
    // before it is used as an index.
    EXPECT_EQ(FindWindowByName(42), 8);
    ActivateHiddenWindow(42);
    ActivateHiddenWindow(0);  // the screen window is found, but is not hidden
    EXPECT_EQ(RecordedErrors, (std::vector<int>{6, 6}));
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, 0x1002);
}

TEST_F(WindowHiddenTest, EachHiddenWindowLeavesRoomForOneWindowLess) {
    SetWindowModes(ModeHidden);
    MakeWindow(1, 1, 3, 3, 0x17, 0x1F, 2, 20);
    MakeWindow(1, 1, 3, 3, 0x17, 0x1F, 2, 21);
    SetWindowModes(0);
    // Slot 0 is the screen window and the two hidden ones hold 7 and 6, which leaves slots 1 to 5.
    for (uint8_t i = 1; i <= 5; i++) MakeWindow(i, i, 5, 10, 0x17, 0x1F, 2, i);
    EXPECT_TRUE(RecordedErrors.empty());
    MakeWindow(10, 10, 5, 10, 0x17, 0x1F, 2, 6);
    // The sixth would need a slot already held by a hidden window, so it is refused and the top
    // slot stays 5.
    EXPECT_EQ(RecordedErrors, std::vector<int>{2});
    EXPECT_EQ(Toolkit.TopSlot, 5);
}

TEST_F(WindowHiddenTest, AVirtualWindowKeepsItsVirtualScreenOnTheHeap) {
    MainWindow();
    uint32_t heap = HeapMemAvail();
    auto screen = Snapshot();
    SetWindowModes(ModeVirtual);
    MakeWindow(5, 10, 8, 30, 0x1E, 0x1F, 7, 11);
    ASSERT_TRUE(RecordedErrors.empty());
    EXPECT_EQ(Toolkit.TopSlot, 2);
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, ModeVirtual | ClassScreen);
    EXPECT_EQ(Toolkit.CurrentWindow.VirtualIndex, 0);
    EXPECT_EQ(Ch(5, 10), 0xDB);
    EXPECT_EQ(Ch(5, 11), 0xDF);
    // Two blocks: the 8 * 30 * 2 = 480 bytes of covered screen, and the virtual screen of 27 * 80
    // * 2 = 4320 bytes. Both are whole paragraphs, so nothing is added by rounding.
    EXPECT_EQ(HeapMemAvail(), heap - 480 - 27 * 80 * 2);

    // A copy of the slot, so it does not follow later changes and the slot is read again at the
    // end. The buffer its target points to is the live one.
    WindowRecord side = ReadVirtualSlot(0);
    EXPECT_EQ(side.Name, 11);
    EXPECT_EQ(side.Modes & ClassMask, ClassVirtualWindow);
    // The virtual screen has its own size, 25 by 80 here, whatever the size of the window that
    // shows it; two more rows are kept for the frame lines.
    EXPECT_EQ(side.Height, 25);
    EXPECT_EQ(side.Width, 80);
    EXPECT_EQ(side.ViewRow, 1);
    const ScreenTarget& t = side.TargetCopy;
    EXPECT_EQ(t.Rows, 27);
    EXPECT_EQ(t.PageBytes, 27 * 80 * 2);
    // Rows 26 and 27 hold the window's top and bottom frame lines.
    for (int c = 1; c <= 28; c++) {
        ASSERT_EQ(BufferCell(t, 26, c)[0], 0xDF) << c;
        ASSERT_EQ(BufferCell(t, 26, c)[1], 0x1F) << c;
        ASSERT_EQ(BufferCell(t, 27, c)[0], 0xDC) << c;
    }
    EXPECT_NE(BufferCell(t, 26, 29)[0], 0xDF);
    EXPECT_EQ(BufferCell(t, 25, 80)[0], ' ');
    EXPECT_EQ(BufferCell(t, 25, 80)[1], 0x1E);

    // The virtual screen side takes the output while it is current.
    auto withWindow = Snapshot();
    ActivateVirtualWindow(11);
    EXPECT_EQ(Toolkit.CurrentWindow.Modes & ClassMask, ClassVirtualWindow);
    EXPECT_EQ(Toolkit.VirtualPartner.Name, 11);
    // The virtual side has no frame around it, so row 3, column 4 is the same place in the buffer.
    WindowWrite(3, 4, "X");
    TitleWindow(TitleTop, TitleLeft, -1, "T");
    TitleWindow(TitleBottom, 0, 0x4F, "B");
    EXPECT_EQ(BufferCell(t, 3, 4)[0], 'X');
    EXPECT_EQ(BufferCell(t, 26, 2)[0], 'T');
    // The bottom title is centred on the 80 columns of the virtual screen, not on the 28 in view.
    EXPECT_EQ(BufferCell(t, 27, 40)[0], 'B');
    // Output to the virtual side stays in the buffer, even at row 3, column 4, which is in view.
    EXPECT_EQ(Snapshot(), withWindow);

    // Back on the screen side the cursor shows where the virtual one is in view.
    WindowGotoRC(3, 4);
    // The virtual side is stored before the top slot is selected, so that the cursor just placed
    // is on record when the screen side becomes active.
    StoreCurrentWindow();
    SelectSlot(Toolkit.TopSlot);
    ActivateWindow();
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 11);
    // The interior starts at screen row 6, column 11, so virtual row 3, column 4 shows at row 8,
    // column 14.
    EXPECT_EQ(ScreenCursorRow(), 8);
    EXPECT_EQ(ScreenCursorCol(), 14);
    EXPECT_EQ(ScreenGetCursorShape() & CursorHidden, 0);
    ActivateVirtualWindow(11);
    WindowGotoRC(20, 4);  // below the six rows shown
    StoreCurrentWindow();
    SelectSlot(Toolkit.TopSlot);
    ActivateWindow();
    EXPECT_EQ(ScreenGetCursorShape() & CursorHidden, CursorHidden);

    RemoveWindow();
    EXPECT_TRUE(RecordedErrors.empty());
    EXPECT_EQ(ReadVirtualSlot(0).Name, FreeVirtualName);
    // One removal gives back both the saved area and the virtual screen, and frees the virtual
    // slot.
    EXPECT_EQ(HeapMemAvail(), heap);
    EXPECT_EQ(Snapshot(), screen);
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 1);
}

TEST_F(WindowHiddenTest, VirtualWindowErrors) {
    SetWindowModes(ModeVirtual);
    for (uint8_t i = 1; i <= 3; i++) MakeWindow(i, i, 5, 10, 0x17, 0x1F, 2, i);
    ASSERT_TRUE(RecordedErrors.empty());
    uint32_t heap = HeapMemAvail();
    auto screen = Snapshot();
    MakeWindow(10, 10, 5, 10, 0x17, 0x1F, 2, 4);
    // There are three virtual slots. The fourth window is refused before anything is changed:
    // stack, heap and screen are as they were.
    EXPECT_EQ(RecordedErrors, std::vector<int>{3});
    EXPECT_EQ(Toolkit.TopSlot, 3);
    EXPECT_EQ(HeapMemAvail(), heap);
    EXPECT_EQ(Snapshot(), screen);
    ActivateVirtualWindow(99);
    ActivateVirtualWindow(0);
    // An unknown name and the screen window's 0 both give code 7, and the current window stays.
    EXPECT_EQ(RecordedErrors, (std::vector<int>{3, 7, 7}));
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 3);

    // A virtual screen too large for the heap is refused the same way.
    RemoveWindow();
    // At two bytes a cell, 200 by 200 needs 80000 bytes. The removal above freed a virtual slot,
    // so it is the heap that refuses the window.
    SetVirtualScreenSize(200, 200);
    MakeWindow(10, 10, 5, 10, 0x17, 0x1F, 2, 4);
    EXPECT_EQ(RecordedErrors.back(), 1);
    EXPECT_EQ(Toolkit.TopSlot, 2);
}

}  // namespace
