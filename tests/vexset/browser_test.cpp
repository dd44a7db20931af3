// The area browser, the edit form with its Accept prompt, and the defaults
// dialog, driven by keys from the queue.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/vexset/vexset_fixture.h"

namespace {

// The three areas differ on purpose. The first has plain values, the second a received flag of 2
// and a maximum of -1, and the third a five-digit day count, which is longer than the four digits
// the form offers.
const std::vector<AreaSettings> Stored = {{30, 60, 1, 100}, {7, 7, 2, -1}, {12345, 10, 0, 50}};

struct BrowserTest : VexsetTest {
    void SetUp() override {
        VexsetTest::SetUp();
        WriteAreas({"General", "Sysop", "Files"});
        WriteSettings(Stored);
    }
    // The area line as the browser shows it, screen row 4 from column 3.
    static std::string AreaLine() {
        // The cells after the text are blanks, so they are trimmed. On a wholly blank line
        // find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an empty string.
        std::string s = Text(4, 3, 76);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

struct BrowseCase {
    const char* What;
    std::string Keys;
    std::string Line;
    int Beeps;
};
// GoogleTest finds this function through the argument's type and prints the case's name in its
// messages instead of the bytes of the struct.
void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.What; }

class BrowseKeys : public BrowserTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowseKeys, NumberAndNameMoveTogether) {
    const BrowseCase& c = GetParam();
    OpenEditor();
    // The Esc added to every case is what makes BrowseAreas return. The last area drawn stays on
    // the screen and can be read afterwards.
    Keys(c.Keys + Esc);
    BrowseAreas();
    EXPECT_EQ(AreaLine(), c.Line);
    EXPECT_EQ(Beeps(), c.Beeps);
    EXPECT_TRUE(CursorIsHidden());
}

// Each refused key costs one beep, so an x, a space and a backspace give three. Going down three
// times from area 1 passes 2 and 3 and wraps to 1. The function at the end turns What into the
// test's name, so each What must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Browser, BrowseKeys,
    ::testing::Values(BrowseCase{"First", "", "Area #1 -- General", 0},
                      BrowseCase{"Down", Down, "Area #2 -- Sysop", 0},
                      BrowseCase{"DownFromTheLastWraps", Down + Down + Down, "Area #1 -- General", 0},
                      BrowseCase{"UpFromTheFirstWraps", Up, "Area #3 -- Files", 0},
                      BrowseCase{"UpTwice", Up + Up, "Area #2 -- Sysop", 0},
                      BrowseCase{"End", End, "Area #3 -- Files", 0},
                      BrowseCase{"Home", End + Home, "Area #1 -- General", 0},
                      BrowseCase{"PageKeysAreRefused", Down + PgUp + PgDn, "Area #2 -- Sysop", 2},
                      BrowseCase{"OtherKeysAreRefused", std::string("x ") + Bksp, "Area #1 -- General", 3},
                      // Alt+Esc, Alt+Backspace, Alt+Tab, Alt+Enter, a key without a PC code
                      BrowseCase{"AltKeysAreRefused", Ext(1) + Ext(14) + Ext(165) + Ext(28) + Ext(0),
                                 "Area #1 -- General", 5}),
    [](const ::testing::TestParamInfo<BrowseCase>& param) { return std::string(param.param.What); });

TEST_F(BrowserTest, OneAreaStaysPutAndAnEmptyNameShowsNothing) {
    WriteAreas({""});
    WriteSettings({{1, 2, 0, 3}});
    OpenEditor();
    // With a single area both wraps lead back to area 1. The blank that follows the dashes is
    // trimmed by AreaLine, so an empty name leaves just the dashes.
    Keys(Down + Up + Esc);
    BrowseAreas();
    EXPECT_EQ(AreaLine(), "Area #1 --");
}

TEST_F(BrowserTest, LongNameIsCutAtTheClearedCells) {
    WriteAreas({std::string(97, 'N')});
    WriteSettings({{1, 2, 0, 3}});
    OpenEditor();
    Keys(Esc);
    BrowseAreas();
    // The number stands at column 9 and the name starts at column 14. Columns 14 to 78 hold 65 of
    // the 97 letters, column 79 stays blank and the frame is at column 80.
    EXPECT_EQ(Text(4, 9, 70), "1 -- " + std::string(65, 'N'));
    EXPECT_EQ(Ch(4, 79), ' ');
    EXPECT_EQ(Ch(4, 80), 0xB3) << "the frame stays";
    // The left frame of the next row shows that the cut letters did not run on into it.
    EXPECT_EQ(Ch(5, 1), 0xB3);
}

TEST_F(BrowserTest, ValuesShowWholeAndLeaveNothingBehind) {
    // The first area holds the widest values and the second holds short ones. Comparing six cells
    // each time shows that a new value also blanks what a longer one left behind.
    WriteSettings({{65535, 0, 2, -32768}, {5, 6, 0, 100}, {1, 1, 1, 1}});
    OpenEditor();
    Keys(Esc);
    BrowseAreas();
    EXPECT_EQ(Text(6, 15, 6), "65535 ");
    EXPECT_EQ(Text(7, 15, 6), "0     ");
    EXPECT_EQ(Text(6, 51, 6), "-32768");
    EXPECT_EQ(Text(7, 51, 1), "Y") << "a stored 2 is a yes";
    EXPECT_EQ(At(6, 15), 0x17);

    Keys(Down + Esc);
    BrowseAreas();
    EXPECT_EQ(Text(6, 15, 6), "5     ");
    EXPECT_EQ(Text(7, 15, 6), "6     ");
    EXPECT_EQ(Text(6, 51, 6), "100   ");
    EXPECT_EQ(Text(7, 51, 1), "N");
}

TEST_F(BrowserTest, HelpPanelsStandAtTheirPlace) {
    OpenMainWindow();
    struct {
        void (*Show)();
        const char* Start;
        size_t Length;
    } panels[] = {{ShowBrowseHelp, "Use the cursor keys", 53},
                  {ShowPublicHelp, "Here you are expected to enter the number of days to ", 53},
                  {ShowPrivateHelp, "Here you are expected to enter the number of days to ", 53},
                  {ShowMaxHelp, "Here you are expected to enter the maximum number", 52},
                  {ShowReceivedHelp, "This option will delete all mail", 52}};
    for (const auto& p : panels) {
        // Something is written beforehand so that each panel has to blank the cells its own text
        // does not reach. Columns 66 and 67, read below, are the last two of the 55 that start at
        // column 13.
        FieldWrite(12, 65, 0x17, "xx");  // inside the cleared 55 cells, past every line
        p.Show();
        EXPECT_EQ(Text(11, 13, int(std::strlen(p.Start))), p.Start);
        EXPECT_EQ(Text(14, 66, 2), "  ") << p.Start;
    }
    // The public and private panels begin with the same line, so only the second line tells them
    // apart.
    ShowPrivateHelp();
    EXPECT_EQ(Text(12, 13, 53), "allow private messages to remain on the board before ");
    ClearHelp();
    for (int r = 11; r <= 14; ++r) EXPECT_EQ(Text(r, 13, 55), std::string(55, ' '));
}

struct FormCase {
    const char* What;
    std::string Keys;
    std::vector<AreaSettings> Saved;
    int Beeps;
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.What; }

class FormKeys : public BrowserTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormKeys, SavedSettings) {
    const FormCase& c = GetParam();
    // The keys drive the whole program, from its start to the Esc that leaves the browser, and the
    // result is read back from the settings file.
    Keys(c.Keys + Esc);
    RunVexset();
    EXPECT_EQ(ReadSettings(), c.Saved);
    EXPECT_EQ(Beeps(), c.Beeps);
    // An empty queue proves that the form took just the keys meant for it. The beep count shows in
    // the same way whether a key went astray to the browser.
    EXPECT_FALSE(ConsoleKeyPressed());
}

// One Enter for each of the four fields: public days, private days, maximum and received mail. The
// Enter on the last field brings up the Accept prompt.
const std::string ThroughTheForm = Enter + Enter + Enter + Enter;

// Typing replaces digits in place: 9 over the offered 60 gives 90, and 1 over 30 gives 10. A
// shorter number needs the old digits deleted first, as with 100 becoming 25. At the prompt only Y
// or y stores the edit. Accepting also rewrites a stored received flag of 2 as 1, while an area
// that was not accepted keeps its 2.
INSTANTIATE_TEST_SUITE_P(
    Form, FormKeys,
    ::testing::Values(
        // The Y after Esc goes to the browser, which refuses it: there was no prompt.
        FormCase{"EscAtOnceDiscardsWithoutAPrompt", Enter + "45" + Esc + "Y", Stored, 1},
        FormCase{"AcceptedWithY", Enter + "45" + ThroughTheForm + "Y",
                 {{45, 60, 1, 100}, Stored[1], Stored[2]}, 0},
        FormCase{"AcceptedWithSmallY", Enter + "45" + ThroughTheForm + "y",
                 {{45, 60, 1, 100}, Stored[1], Stored[2]}, 0},
        FormCase{"KeptWithN", Enter + "45" + ThroughTheForm + "N", Stored, 0},
        FormCase{"KeptWithEnter", Enter + "45" + ThroughTheForm + Enter, Stored, 0},
        FormCase{"ExtendedKeyAtThePromptIsANo", Enter + "45" + ThroughTheForm + Down, Stored, 0},
        FormCase{"NInTheLastFieldEndsTheForm", Enter + Enter + Enter + Enter + "n" + "Y",
                 {{30, 60, 0, 100}, Stored[1], Stored[2]}, 0},
        FormCase{"UpInTheFirstFieldGoesToTheLast", Enter + Up + "n" + "Y", {{30, 60, 0, 100}, Stored[1], Stored[2]},
                 0},
        FormCase{"AltKeysInAFieldAreIgnored", Enter + Ext(1) + Ext(14) + Ext(165) + Ext(28) + Ext(0) + "45" +
                                                  ThroughTheForm + "Y",
                 {{45, 60, 1, 100}, Stored[1], Stored[2]}, 0},
        FormCase{"EmptiedFieldGivesZero", Enter + Del + Del + ThroughTheForm + "Y",
                 {{0, 60, 1, 100}, Stored[1], Stored[2]}, 0},
        FormCase{"FiveDigitsLeftAsOfferedAreKept", End + Enter + ThroughTheForm + "Y", Stored, 0},
        FormCase{"MinusOneIsKeptAndAnAcceptedYesIsStoredAsOne", Down + Enter + ThroughTheForm + "Y",
                 {Stored[0], {7, 7, 1, -1}, Stored[2]}, 0},
        FormCase{"PrivateAndMaximumFields", Enter + Enter + "9" + Enter + Del + Del + Del + "25" + Enter + Enter + "Y",
                 {{30, 90, 1, 25}, Stored[1], Stored[2]}, 0},
        FormCase{"EveryAreaKeepsItsOwnEdit", Enter + "1" + ThroughTheForm + "Y" + Down + Enter + "2" + ThroughTheForm +
                                                 "Y",
                 {{10, 60, 1, 100}, {2, 7, 1, -1}, Stored[2]}, 0}),
    [](const ::testing::TestParamInfo<FormCase>& param) { return std::string(param.param.What); });

// Five-digit values: the form offers their first four digits; a field left
// alone keeps the stored value, one the operator edits is stored as typed.
struct FiveDigitCase {
    const char* What;
    std::string Keys;
    AreaSettings Saved;
};
void PrintTo(const FiveDigitCase& c, std::ostream* os) { *os << c.What; }

class FiveDigits : public BrowserTest, public ::testing::WithParamInterface<FiveDigitCase> {};

// One area with three five-digit values is enough, since each field must decide for itself whether
// it was edited. All four numbers are compared, so an edit in one field cannot quietly shorten
// another.
TEST_P(FiveDigits, UnchangedFieldsKeepTheStoredValue) {
    const FiveDigitCase& c = GetParam();
    WriteAreas({"General"});
    WriteSettings({{12345, 20000, 1, 14000}});
    Keys(c.Keys + Esc);
    RunVexset();
    EXPECT_EQ(ReadSettings(), std::vector<AreaSettings>{c.Saved});
}

// The form offers 12345 as 1234, so a 9 typed first gives 9234. Retyping 1400 counts as an edit
// even though the field looks the same, and stores 1400 in place of 14000. Deleting the first
// digit of 2000 leaves 000, which is 0. Moving the cursor or pressing a refused key is no edit.
INSTANTIATE_TEST_SUITE_P(
    Form, FiveDigits,
    ::testing::Values(
        FiveDigitCase{"EnterThroughEveryField", Enter + ThroughTheForm + "Y", {12345, 20000, 1, 14000}},
        FiveDigitCase{"AroundTheFormTwice", Enter + Down + Down + Down + Down + Down + Up + Up + PgDn + Enter + "Y",
                      {12345, 20000, 1, 14000}},
        FiveDigitCase{"CursorMovesAreNoEdit", Enter + End + Left + Home + Right + ThroughTheForm + "Y",
                      {12345, 20000, 1, 14000}},
        FiveDigitCase{"TypedOverIsStoredAsTyped", Enter + "9" + ThroughTheForm + "Y", {9234, 20000, 1, 14000}},
        FiveDigitCase{"TheSameDigitsRetypedAreStored", Enter + Enter + Enter + "1400" + Enter + "Y",
                      {12345, 20000, 1, 1400}},
        FiveDigitCase{"DeletedDigitIsAnEdit", Enter + Enter + Del + Enter + Enter + Enter + "Y", {12345, 0, 1, 14000}},
        FiveDigitCase{"RefusedKeysAreNoEdit", Enter + Bksp + "x" + Left + ThroughTheForm + "Y",
                      {12345, 20000, 1, 14000}},
        FiveDigitCase{"DeclinedChangesKeepEverything", Enter + "9" + ThroughTheForm + "N", {12345, 20000, 1, 14000}}),
    [](const ::testing::TestParamInfo<FiveDigitCase>& param) { return std::string(param.param.What); });

TEST_F(BrowserTest, AfterTheFormTheBrowserIsBack) {
    OpenEditor();
    // End selects area 3, whose public days of 12345 do not fit the form's four digits. After the
    // accepted form, the browser must draw the full value, its key line and its own help again.
    Keys(End + Enter + ThroughTheForm + "Y" + Esc);
    BrowseAreas();
    EXPECT_EQ(Text(6, 15, 6), "12345 ") << "the five-digit value is kept and shown whole";
    EXPECT_EQ(Text(17, 3, 62), std::string(AreasKeyLine));
    EXPECT_EQ(Text(11, 13, 19), "Use the cursor keys");
    EXPECT_TRUE(CursorIsHidden());
}

TEST_F(BrowserTest, FiveDigitValueInTheFormShowsWhatItWouldStore) {
    OpenEditor();
    Keys(End + Esc);
    BrowseAreas();
    EXPECT_EQ(Text(6, 15, 6), "12345 ");
    Keys(Esc);
    // EditArea is called directly, without the browser around it, so the screen still shows what
    // the form left when Esc ended it.
    EditArea(3);
    EXPECT_EQ(Text(6, 15, 6), "12345 ") << "a field left alone shows the value it keeps";
    EXPECT_EQ(Editor.DayLimitTable[3].PublicDays, 12345) << "Esc changes nothing";
    Keys("9" + Esc);
    EditArea(3);
    EXPECT_EQ(Text(6, 15, 6), "9234  ") << "no digit of the old value is left behind an edited field";
    // The edited number is only on the screen. The table changes when the form is accepted, so Esc
    // leaves 12345 in it.
    EXPECT_EQ(Editor.DayLimitTable[3].PublicDays, 12345);
}

struct DefaultsCase {
    const char* What;
    std::string Keys;
    AreaSettings Every;
    int Beeps;
};
void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << c.What; }

// This builds on VexsetTest and not on BrowserTest, whose SetUp writes a settings file. Without
// that file the program asks for defaults.
class DefaultsKeys : public VexsetTest, public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(DefaultsKeys, EveryAreaGetsTheAnswers) {
    const DefaultsCase& c = GetParam();
    WriteAreas({"General", "Sysop", "Files"});
    // After the last answer the browser opens, and the added Esc leaves it and ends the run.
    Keys(c.Keys + Esc);
    RunVexset();
    EXPECT_EQ(ReadSettings(), std::vector<AreaSettings>(3, c.Every));
    EXPECT_EQ(Beeps(), c.Beeps);
    EXPECT_FALSE(ConsoleKeyPressed());
}

// The dialog asks for public days, private days, the maximum and a yes or no. Private days are
// offered with the public answer: 7 over 30 gives 70, which is offered again, and 5 over that
// gives 50. Esc keeps the offered value and moves to the next question. At the last question,
// Enter and extended keys count as no.
INSTANTIATE_TEST_SUITE_P(
    Defaults, DefaultsKeys,
    ::testing::Values(DefaultsCase{"EnterThreeTimesAndN", Enter + Enter + Enter + "N", {30, 30, 0, 100}, 0},
                      DefaultsCase{"PublicAnswerCarriesIntoPrivate", "60" + Enter + Enter + Enter + "y",
                                   {60, 60, 1, 100}, 0},
                      DefaultsCase{"DeletedDigitsGiveZero", Del + Del + Enter + Enter + Del + Del + Del + Enter + "Y",
                                   {0, 0, 1, 0}, 0},
                      DefaultsCase{"EscMovesOn", Esc + Esc + Esc + "Y", {30, 30, 1, 100}, 0},
                      DefaultsCase{"EnterAtTheLastQuestionIsANo", "7" + Enter + "5" + Enter + "999" + Enter,
                                   {70, 50, 0, 999}, 0},
                      DefaultsCase{"ExtendedKeyAtTheLastQuestionIsANo", Enter + Enter + Enter + Down,
                                   {30, 30, 0, 100}, 0}),
    [](const ::testing::TestParamInfo<DefaultsCase>& param) { return std::string(param.param.What); });

TEST_F(VexsetTest, DefaultsDialogGoesAndTheBrowserShowsTheAnswers) {
    WriteAreas({"General", "Sysop"});
    DrawMainScreen();
    LoadAreaList();
    // 80 columns by 25 rows at two bytes a cell are 4000 bytes, the whole text screen. The copy is
    // taken just before the dialog opens, so the comparison covers characters and colours alike.
    std::vector<uint8_t> before(Video(), Video() + 4000);
    // No Esc is needed here, because LoadSettings returns by itself after the y. Enter alone at
    // the second question keeps the 45 carried over from the first, which is why both day counts
    // read 45 below.
    Keys("45" + Enter + Enter + "250" + Enter + "y");
    LoadSettings();
    EXPECT_EQ(std::vector<uint8_t>(Video(), Video() + 4000), before) << "what the dialog covered is back";
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 1) << "the main window is current again";
    EXPECT_TRUE(ToolkitErrors.empty());

    Keys(Esc);
    BrowseAreas();
    EXPECT_EQ(Text(4, 3, 18), "Area #1 -- General");
    EXPECT_EQ(Text(6, 15, 4), "45  ");
    EXPECT_EQ(Text(7, 15, 4), "45  ");
    EXPECT_EQ(Text(6, 51, 4), "250 ");
    EXPECT_EQ(Text(7, 51, 1), "Y");
}

}  // namespace
