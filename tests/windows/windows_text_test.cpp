// Titles, dividers and window-relative writing.
#include "windows_fixture.h"

namespace {

using WindowTextTest = WindowsTest;

TEST_F(WindowTextTest, TitlesArePlacedCutAndLeaveTheWritePosition) {
    struct Case {
        uint8_t Position, Justify;
        int16_t Attr;
        std::string Title;
        int Row, Col, Length;
        uint8_t ExpectAttr;
    };
    const std::string title27 = " Vexlor Configuration Info ";
    const Case cases[] = {
        {TitleTop, TitleRight, 0x17, title27, 2, 52, 27, 0x17},
        {TitleTop, TitleLeft, 0x17, "Left", 2, 3, 4, 0x17},
        {TitleTop, 0, 0x4E, "ABC", 2, 39, 3, 0x4E},         // centred: odd spare cell to the right
        {TitleBottom, 0, -1, "ABCD", 25, 39, 4, 0x1F},      // -1 keeps the frame's colours
        {TitleTop, TitleLeft, 0x17, std::string(100, 'x'), 2, 3, 76, 0x17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        Start(HostProfile);
        MainWindow();
        // This position lies away from both title rows, so a title that moved it would show in the
        // last check.
        ScreenSetPos(10, 10);
        TitleWindow(c.Position, c.Justify, c.Attr, c.Title);
        // A frame 80 columns wide keeps its corners and one cell beside each, which leaves columns
        // 3 to 78 for a title: 76 cells. The 100-character title is cut to that, and the
        // 27-character one set to the right starts at 78 - 26 = 52.
        EXPECT_EQ(Text(c.Row, c.Col, c.Length), c.Title.substr(0, size_t(c.Length)));
        EXPECT_EQ(At(c.Row, c.Col), c.ExpectAttr);
        EXPECT_EQ(At(c.Row, c.Col + c.Length - 1), c.ExpectAttr);
        EXPECT_NE(Ch(c.Row, c.Col - 1), 'x');
        EXPECT_EQ(Ch(c.Row, c.Col + c.Length), 0xC4) << "the frame goes on after it";
        EXPECT_EQ(Screen.WritePos, Pos(10, 10));
    }
    // The defaults title takes the frame's attribute.
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    TitleWindow(TitleTop, TitleLeft, -1, " Defaults ");
    // The left edge is column 22: the corner at 22, one frame cell at 23, ten characters in 24 to
    // 33, and the frame again from 34.
    EXPECT_EQ(Text(3, 24, 10), " Defaults ");
    EXPECT_EQ(At(3, 24), 0x1F);
    EXPECT_EQ(Ch(3, 23), 0xCD);
    EXPECT_EQ(Ch(3, 34), 0xCD);
}

TEST_F(WindowTextTest, TheDividerJoinsTheFrameAndKeepsTheWritePosition) {
    MainWindow();
    ScreenSetPos(5, 5);
    WindowDivider(17);
    // The frame's top is screen row 2, so window row 17 is screen row 19. 0xC3 and 0xB4 are the
    // tee pieces that tie the line to the sides.
    EXPECT_EQ(Ch(19, 1), 0xC3);
    EXPECT_EQ(Ch(19, 80), 0xB4);
    for (int c = 2; c <= 79; c++) {
        ASSERT_EQ(Ch(19, c), 0xC4) << c;
        ASSERT_EQ(At(19, c), 0x1F) << c;
    }
    EXPECT_EQ(Screen.WritePos, Pos(5, 5));
    WindowWriteCentered(17, " Contributions ");
    // 15 characters in 78 interior columns leave 31 cells on the left, hence column 33.
    EXPECT_EQ(Text(19, 33, 15), " Contributions ");
    EXPECT_EQ(At(19, 33), 0x17);

    MakeWindow(5, 5, 5, 10, 0x17, 0x1F, 0, 2);
    auto before = Snapshot();
    WindowDivider(2);
    EXPECT_EQ(Snapshot(), before) << "no frame, no divider";
}

TEST_F(WindowTextTest, WindowWriteRunsOnPastTheInteriorButNotPastTheScreen) {
    MainWindow();
    WindowWrite(2, 2, "Area #   -- ");
    EXPECT_EQ(Text(4, 3, 12), "Area #   -- ");
    EXPECT_EQ(At(4, 3), 0x17);
    EXPECT_EQ(Screen.WritePos, Pos(4, 15));
    WindowWrite(1, 76, "ABCDEFGH");
    // Window column 76 is screen column 77, so four letters reach column 80 and the other four
    // wrap to column 1.
    EXPECT_EQ(Text(3, 77, 4), "ABCD") << "over the frame";
    EXPECT_EQ(Text(4, 1, 4), "EFGH") << "and on into the next row";
    EXPECT_EQ(Screen.WritePos, Pos(4, 5));
    WindowWriteCentered(3, "Program halted.");
    EXPECT_EQ(Text(5, 33, 15), "Program halted.");

    // On the screen window the last row ends the target.
    RemoveWindow();
    std::memset(Video() + 4000, 0x5A, 96);
    WindowWrite(25, 78, "ABCDEF");
    EXPECT_EQ(Text(25, 78, 3), "ABC");
    for (int i = 4000; i < 4096; i++) ASSERT_EQ(Video()[i], 0x5A) << i;
    // The position still counts the three letters that were not drawn.
    EXPECT_EQ(Screen.WritePos, Pos(26, 4));
    WindowWrite(0, 1, "above");  // row 0 lies before the first cell
    EXPECT_EQ(Text(25, 78, 3), "ABC");
}

TEST_F(WindowTextTest, ClearingFieldsAndRows) {
    MainWindow();
    WindowWrite(3, 1, "0123456789");
    auto before = Snapshot();
    // A width of zero draws nothing, yet the write position moves to the field's start.
    WindowClearField(3, 4, 0, 0x70);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Screen.WritePos, Pos(5, 5));
    WindowClearField(3, 4, 3, -1);
    // Digit 3 stands at window column 4, so a width of 3 blanks digits 3, 4 and 5.
    EXPECT_EQ(Text(5, 2, 10), "012   6789");
    EXPECT_EQ(At(5, 5), 0x17);
    EXPECT_EQ(Screen.WritePos, Pos(5, 5));
    WindowClearField(3, 4, 2, 0x70);
    EXPECT_EQ(At(5, 5), 0x70);
    EXPECT_EQ(At(5, 7), 0x17);
    WindowClearRow(3);
    EXPECT_EQ(Text(5, 2, 78), std::string(78, ' '));
    // Clearing the row also takes back the 0x70 set just before.
    EXPECT_EQ(At(5, 5), 0x17);
    EXPECT_EQ(Ch(5, 1), 0xB3);
    EXPECT_EQ(Ch(5, 80), 0xB3);
    EXPECT_EQ(Screen.WritePos, Pos(5, 2));
    WindowSetPos(4, 38);
    EXPECT_EQ(Screen.WritePos, Pos(6, 39));
    EXPECT_EQ(ScreenCursorRow(), 3) << "none of these moves the cursor";
}

}  // namespace
