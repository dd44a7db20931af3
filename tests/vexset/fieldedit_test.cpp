// The field editor: keys against start text, mask and sizes, what the text,
// cursor and shared state become, and what the field looks like.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/vexset/vexset_fixture.h"
#include "tests/support/machine_profiles.h"

namespace {

// One edit from start to end: the first members set up the field and the shared Editor state, Keys
// is what gets typed, and the rest is what must be found afterwards. Positions count from 1, so a
// cursor one past the text is its length plus 1: "1234" typed into an empty field ends with the
// cursor on 5.
struct EditCase {
    const char* What;
    std::string Start;
    std::string Mask;
    // The two sizes differ only in the End and Home rows (10 and 4), where the text is longer than
    // the field shows.
    uint8_t MaxLen, Width;
    bool InsertBefore;
    // The test sets LastField to 4, so 1 is the first field, 4 the last, and an expected 5 means
    // the last field was passed.
    uint8_t FieldBefore;
    std::string Keys;
    std::string Text;
    uint8_t Cursor;
    uint8_t Field;
    bool Escape;
    bool InsertAfter;
    int Beeps;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.What; }

// The length is given because a string built from the literal alone would stop at the first
// character 0 and be empty.
const std::string Nul2("\0\0", 2);

// Each row must hold exactly the keys that end its edit: Esc, a key that changes the field, or the
// character that fills it. Backspace, traced: in "300", Home and two Rights put the cursor on 3,
// Backspace steps to 2 and blanks it, giving "3 0". Insert, traced: 9 typed before "1234" would
// make "91234", cut at 4 characters to "9123". Protected positions, traced: with "##*##" the
// digits 9876 land on 1, 2, 4 and 5, and the cursor ends on 6, past maxLen, so the field is left.
const EditCase EditCases[] = {
    // What, start, mask, maxLen, width, insert before, field before, keys,
    //   text, cursor, field, Esc, insert after, beeps
    {"four digits fill the field and move on", "", "####", 4, 4, false, 2, "1234", "1234", 5, 3, false, false, 0},
    {"a letter in a digit position is refused", "30", "####", 4, 4, false, 2, "a" + Esc, "30", 1, 2, true, false, 1},
    {"Right stops at maxLen", "30", "####", 4, 4, false, 2, Right + Right + Right + Right + Esc, "30", 4, 2, true,
     false, 1},
    {"Left and Backspace at position 1", "30", "####", 4, 4, false, 2, Left + Bksp + Esc, "30", 1, 2, true, false, 2},
    {"U stores upper case and a typed character fills it", "N", "U", 1, 1, false, 4, "y", "Y", 2, 5, false, false, 0},
    {"Up on the first field goes to the last", "30", "####", 4, 4, false, 1, Up, "30", 1, 4, false, false, 0},
    {"Down on the last field goes to the first", "30", "####", 4, 4, false, 4, Down, "30", 1, 1, false, false, 0},
    {"PgUp goes to the first field", "30", "####", 4, 4, false, 3, PgUp, "30", 1, 1, false, false, 0},
    {"PgDn goes to the last field", "30", "####", 4, 4, false, 2, PgDn, "30", 1, 4, false, false, 0},
    {"Enter on the last field passes it", "30", "####", 4, 4, false, 4, Enter, "30", 1, 5, false, false, 0},
    {"Esc keeps the text's changes", "30", "####", 4, 4, false, 2, "5" + Esc, "50", 2, 2, true, false, 0},
    {"trailing blanks are removed", "30  ", "####", 4, 4, false, 2, Enter, "30", 1, 3, false, false, 0},
    {"Ins switches insert mode on", "30", "####", 4, 4, false, 2, Ins + Esc, "30", 1, 2, true, true, 0},
    {"Ins switches insert mode off", "30", "####", 4, 4, true, 2, Ins + Esc, "30", 1, 2, true, false, 0},
    {"a mask with * forces overwrite and ignores Ins", "1-2", "#*#", 3, 3, true, 2, Ins + Esc, "1-2", 1, 2, true,
     false, 0},
    {"insert moves the rest right", "30", "####", 4, 4, true, 2, "5" + Esc, "530", 2, 2, true, true, 0},
    {"insert drops what passes maxLen", "1234", "####", 4, 4, true, 2, "9" + Esc, "9123", 2, 2, true, true, 0},
    {"insert past the end adds at the end", "3", "####", 4, 4, true, 2, Right + Right + "5" + Esc, "35", 4, 2, true,
     true, 0},
    {"overwrite past the end leaves character 0 between", "", "####", 4, 4, false, 2, Right + Right + "5" + Esc,
     Nul2 + "5", 4, 2, true, false, 0},
    {"Backspace blanks and does not close up", "300", "####", 4, 4, false, 2, Home + Right + Right + Bksp + Esc,
     "3 0", 2, 2, true, false, 0},
    {"Backspace at the end leaves a blank that is trimmed", "300", "####", 4, 4, false, 2, End + Bksp + Enter, "30",
     3, 3, false, false, 0},
    {"Backspace onto protected positions only", "-12", "*##", 3, 3, false, 2, Bksp + Esc, "-12", 2, 2, true, false,
     1},
    {"Del closes up", "1234", "####", 4, 4, false, 2, Del + Esc, "234", 1, 2, true, false, 0},
    {"Del with * in the mask leaves a blank", "12-4", "##*#", 4, 4, false, 2, Right + Del + Esc, "1 -4", 2, 2, true,
     false, 0},
    {"End goes behind the text", "abcdefgh", "", 10, 4, false, 2, End + Esc, "abcdefgh", 9, 2, true, false, 0},
    {"Home goes to the start", "abcdefgh", "", 10, 4, false, 2, End + Home + Esc, "abcdefgh", 1, 2, true, false, 0},
    {"Ctrl+Left to the start of the last word", "abc def.ghi", "", 20, 20, false, 2, End + CtrlLeft + Esc,
     "abc def.ghi", 9, 2, true, false, 0},
    {"Ctrl+Left twice", "abc def.ghi", "", 20, 20, false, 2, End + CtrlLeft + CtrlLeft + Esc, "abc def.ghi", 5, 2,
     true, false, 0},
    {"Ctrl+Left to the first word", "abc def.ghi", "", 20, 20, false, 2, End + CtrlLeft + CtrlLeft + CtrlLeft + Esc,
     "abc def.ghi", 1, 2, true, false, 0},
    {"Ctrl+Right to the next word", "abc def.ghi", "", 20, 20, false, 2, CtrlRight + CtrlRight + Esc, "abc def.ghi",
     9, 2, true, false, 0},
    {"Ctrl+Right stops on the last character", "abc def.ghi", "", 20, 20, false, 2,
     CtrlRight + CtrlRight + CtrlRight + Esc, "abc def.ghi", 11, 2, true, false, 0},
    {"* positions are part of the word for Ctrl+Left", "123-456", "###*###", 7, 7, false, 2, End + CtrlLeft + Esc,
     "123-456", 1, 2, true, false, 0},
    {"Ctrl+Backspace behind a word takes it and the blank before", "abc def", "", 20, 20, false, 2,
     End + CtrlBksp + Esc, "abc", 4, 2, true, false, 0},
    {"Ctrl+Backspace inside a word takes the rest of it too", "abc def", "", 20, 20, false, 2,
     Home + Right + Right + Right + Right + Right + CtrlBksp + Esc, "abc", 4, 2, true, false, 0},
    {"Ctrl+Backspace on an empty text is refused", "", "", 20, 20, false, 2, CtrlBksp + Esc, "", 1, 2, true, false,
     1},
    {"Ctrl+Backspace with * stops at the protected position", "123-456", "###*###", 7, 7, false, 2,
     End + CtrlBksp + Esc, "123-", 5, 2, true, false, 0},
    {"Ctrl+Backspace with * keeps later characters in place", "123-456", "###*###", 7, 7, false, 2,
     Right + Right + CtrlBksp + Esc, "   -456", 1, 2, true, false, 0},
    {"a digit mask limits the digits", "", "5", 1, 1, false, 2, "75", "5", 2, 3, false, false, 1},
    {"L takes letters only, as typed", "", "LL", 2, 2, false, 2, "1a" + Esc, "a", 2, 2, true, false, 1},
    {"the cursor passes over protected positions", "12-45", "##*##", 5, 5, false, 2, "9876", "98-76", 6, 3, false,
     false, 0},
    {"keys without a meaning are ignored quietly", "30", "####", 4, 4, false, 2, F1 + "\x01" + "\xE1" + Esc, "30", 1,
     2, true, false, 0},
};

// Every row gets its own fixture object and so its own SetUp, which keeps insert mode, field
// number and tone log from leaking between rows.
class EditFieldTable : public VexsetTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditFieldTable, KeysGiveTextCursorAndState) {
    const EditCase& c = GetParam();
    // EditField takes a window position: row 4, column 14 is screen row 6, column 15, since the
    // interior begins at row 3, column 2.
    OpenMainWindow();
    Editor.LastField = 4;
    Editor.CurrentField = c.FieldBefore;
    Editor.InsertMode = c.InsertBefore;
    // Preset to the opposite of the expected value, so a flag the edit never touched cannot pass
    // the check below.
    Editor.EscapePressed = !c.Escape;  // cleared or set by the edit itself
    // Queued before the call, which reads them all before it returns. If a row has too few, the
    // ended standard input gives Esc instead of a test that hangs.
    Keys(c.Keys);
    std::string text = c.Start;
    EditField(text, c.MaxLen, c.Width, 4, 14, 7, 0x10, c.Mask);
    EXPECT_EQ(text, c.Text);
    EXPECT_EQ(Editor.FieldEdit.Cursor, c.Cursor);
    EXPECT_EQ(Editor.CurrentField, c.Field);
    EXPECT_EQ(Editor.EscapePressed, c.Escape);
    EXPECT_EQ(Editor.InsertMode, c.InsertAfter);
    EXPECT_EQ(Beeps(), c.Beeps);
    // Keys left in the queue mean the edit ended too early, even where text and cursor happen to
    // match.
    EXPECT_FALSE(ConsoleKeyPressed()) << "every key was used";
}

INSTANTIATE_TEST_SUITE_P(Keys, EditFieldTable, ::testing::ValuesIn(EditCases),
                         [](const ::testing::TestParamInfo<EditCase>& param) {
                             std::string name;
                             // gtest wants names of letters and digits that are unique in the
                             // suite, so "Ctrl+Left twice" becomes "CtrlLefttwice". Two rows that
                             // differ only in blanks or signs would clash.
                             for (const char* p = param.param.What; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

struct FieldEditorTest : VexsetTest {
    void SetUp() override {
        // Comes first because it assigns a fresh Editor; field numbers set before it would be
        // lost.
        VexsetTest::SetUp();
        OpenMainWindow();
        Editor.LastField = 4;
        Editor.CurrentField = 1;
    }
};

// A field of 4 cells for up to 10 characters: six typed characters put the cursor on 7, and the
// first position shown is then 7 - 2 = 5.
TEST_F(FieldEditorTest, ScrollingKeepsTwoPositionsLeftOfTheCursorAndShowsTheStartAtTheEnd) {
    Keys("abcdef" + Esc);
    std::string text;
    EditField(text, 10, 4, 4, 14, 7, 0x10, "");
    EXPECT_EQ(text, "abcdef");
    EXPECT_EQ(Editor.FieldEdit.Cursor, 7);
    EXPECT_EQ(Editor.FieldEdit.Scroll, 5);
    // Done: the field shows its first cells, the cursor on the last one shown.
    EXPECT_EQ(Text(6, 15, 5), "abcd ");
    EXPECT_EQ(At(6, 15), 0x1F);
    EXPECT_EQ(At(6, 18), 0x1F);
    // The field covers columns 15 to 18; column 19 keeps the window's own 0x17.
    EXPECT_EQ(At(6, 19), 0x17);
    EXPECT_EQ(CursorRow(), 6);
    EXPECT_EQ(CursorCol(), 18);

    // No typing this time: End alone must reach the same cursor and scroll position in the
    // finished text.
    Keys(End + Esc);
    EditField(text, 10, 4, 4, 14, 7, 0x10, "");
    EXPECT_EQ(Editor.FieldEdit.Cursor, 7);
    EXPECT_EQ(Editor.FieldEdit.Scroll, 5);
}

TEST_F(FieldEditorTest, FieldAsWideAsItsTextNeverScrolls) {
    Keys(End + Esc);
    std::string text = "abc";
    EditField(text, 4, 4, 4, 14, 7, 0x10, "");
    EXPECT_EQ(Editor.FieldEdit.Cursor, 4);
    // Scroll counts from 1, so 1 means not scrolled, even with the cursor behind the text.
    EXPECT_EQ(Editor.FieldEdit.Scroll, 1);
}

// Two Dels close "30" up to nothing. There is no last character for the cursor to stand on, so it
// belongs on column 15.
TEST_F(FieldEditorTest, EmptyTextLeavesTheCursorOnTheFieldsFirstCell) {
    Keys(Del + Del + Enter);
    std::string text = "30";
    EditField(text, 4, 4, 4, 14, 7, 0x10, "####");
    EXPECT_EQ(text, "");
    EXPECT_EQ(Text(6, 15, 4), "    ");
    EXPECT_EQ(CursorCol(), 15);
}

// In the colour rows Ending equals Bg plus 0x0F (0x10 gives 0x1F, 0x01 gives 0x10), and Editing
// equals 0x78 plus Bg's high four bits (0x79 and 0x78). In the monochrome rows both are fixed,
// whatever Fg and Bg are.
TEST_F(FieldEditorTest, ColoursWhileEditingAndAfter) {
    struct Case {
        uint8_t Display, Fg, Bg;
        int16_t Editing, Ending;
    } cases[] = {
        {DisplayVgaColor, 7, 0x10, 0x79, 0x1F},
        {DisplayVgaColor, 7, 0x01, 0x78, 0x10},  // the defaults dialog's answers
        {DisplayMda, 7, 0x10, 0x78, 0x0F},
        {DisplayVgaMono, 3, 0x40, 0x78, 0x0F},
        {0xFF, 7, 0x10, 0x78, 0x0F},  // an odd code counts as monochrome
    };
    for (const Case& c : cases) {
        ActiveDisplay = c.Display;
        int16_t editing = 0, ending = 0;
        FieldColours(c.Fg, c.Bg, editing, ending);
        // The cast prints the display code as a number; a uint8_t would come out as a character.
        EXPECT_EQ(editing, c.Editing) << int(c.Display);
        EXPECT_EQ(ending, c.Ending) << int(c.Display);
    }
}

TEST_F(FieldEditorTest, MonochromeDisplayEndsInBrightWhiteOnBlack) {
    const MachineProfile* mda = FindMachineProfile("mda");
    // ASSERT, because the pointer is dereferenced on the next line.
    ASSERT_NE(mda, nullptr);
    // Starting again on the other machine wipes the Toolkit and Editor state from SetUp, so the
    // main window has to be opened once more.
    Start(*mda);
    OpenMainWindow();
    Keys(Enter);
    std::string text = "30";
    EditField(text, 4, 4, 4, 14, 7, 0x10, "####");
    EXPECT_EQ(At(6, 15), 0x0F);
    EXPECT_EQ(At(6, 18), 0x0F);
}

// Esc leaves the form's field number as it is, so the cursor shape still tells the insert mode
// after the first two edits. In the third, insert mode is on, yet passing field 4 brings the start
// shape back.
TEST_F(FieldEditorTest, CursorShapeFollowsInsertModeAndComesBackAfterTheLastField) {
    Keys(Ins + Esc);
    std::string text = "30";
    EditField(text, 4, 4, 4, 14, 7, 0x10, "####");
    EXPECT_EQ(ScreenGetCursorShape(), HalfBlockCursor);
    Keys(Ins + Esc);
    EditField(text, 4, 4, 4, 14, 7, 0x10, "####");
    EXPECT_EQ(ScreenGetCursorShape(), StartCursor);

    Editor.InsertMode = true;
    Editor.CurrentField = 4;
    Keys(Enter);
    EditField(text, 4, 4, 4, 14, 7, 0x10, "####");
    EXPECT_EQ(Editor.CurrentField, 5);
    EXPECT_EQ(ScreenGetCursorShape(), StartCursor) << "the form is over";
}

// The fixture's Beeps() depends on this pattern: it counts the 1600 entries and halves them. The
// delay is a difference, so waits counted earlier do not matter.
TEST_F(FieldEditorTest, RejectBeepFallsTwiceIn160Milliseconds) {
    uint32_t before = ConsoleDelayTotal();
    RejectBeep();
    EXPECT_EQ(ConsoleToneLog(), (std::vector<uint16_t>{1600, 1300, 1000, 0, 1600, 1300, 1000, 0}));
    EXPECT_EQ(ConsoleDelayTotal() - before, 160u);
}

// Window row 2, column 8 is screen row 4, column 9, again from an interior that begins at row 3,
// column 2.
TEST_F(FieldEditorTest, FieldWriteIsWindowRelative) {
    FieldWrite(2, 8, 0x1E, "x");
    EXPECT_EQ(Ch(4, 9), 'x');
    EXPECT_EQ(At(4, 9), 0x1E);
    FieldWrite(2, 9, -1, "y");
    EXPECT_EQ(At(4, 10), 0x17) << "attribute -1 keeps the cell's colours";
}

}  // namespace
