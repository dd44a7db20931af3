// The editor's main screen, the area file's limits, loading and saving the
// settings, and the whole main sequence run in-process.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/heap/heap.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_output.h"
#include "platform/host/host.h"
#include "tests/vexset/vexset_fixture.h"

namespace {

using VexsetProgramTest = VexsetTest;

// Each record is public days, private days, the received flag and the maximum. The second holds a
// flag of 2 and a maximum of -1, so a load or save that normalised values would show up in the
// comparisons. Three records match the three areas the tests write, so loading them does not open
// the defaults dialog.
const std::vector<AreaSettings> Stored = {{30, 60, 1, 100}, {7, 7, 2, -1}, {12345, 10, 0, 50}};

// In a death test the child's standard output is wanted where gtest looks.
void StdoutToStderr() {
    // EXPECT_EXIT matches its pattern against standard error only, so handle 1 is sent to handle 2
    // and other handles pass through. It is called inside the death-test statement, so the
    // replaced hook stays in the child process.
    DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {
        return DosHostDefault.Write(h == 1 ? 2 : h, b, n);
    };
}

TEST_F(VexsetProgramTest, MainScreenHasEveryFixedTextInPlace) {
    DrawMainScreen();
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(At(1, c), 0x70) << c;
    EXPECT_EQ(Text(1, 1, 40), " Vexlor - Corvane Message Deletion v1.1 ");
    EXPECT_EQ(Text(2, 51, 29), "\xC4 Vexlor Configuration Info \xC4");
    EXPECT_EQ(At(2, 52), 0x17);
    EXPECT_EQ(Text(4, 3, 12), "Area #   -- ");
    EXPECT_EQ(Text(6, 3, 13), "Public     : ");
    EXPECT_EQ(Text(7, 3, 13), "Private    : ");
    EXPECT_EQ(Text(6, 39, 13), "Max. msgs. : ");
    EXPECT_EQ(Text(7, 39, 13), "Recv. prv. : ");
    // 64 columns are the 62 characters of the key line plus one blank on each side. The size check
    // below pins that 62, so a reworded line fails there as well.
    EXPECT_EQ(Text(17, 2, 64), " " + std::string(AreasKeyLine) + " ");
    EXPECT_EQ(AreasKeyLine.size(), 62u);
    EXPECT_EQ(FieldsKeyLine.size(), 55u);

    // The divider joins the frame, the heading centred on it in the window's colours.
    EXPECT_EQ(Ch(19, 1), 0xC3);
    EXPECT_EQ(Ch(19, 80), 0xB4);
    EXPECT_EQ(At(19, 1), 0x1F);
    // Columns 32 to 48 hold the 17 characters, leaving 31 columns to the left and 32 to the right,
    // as near to centred as 80 columns allow.
    EXPECT_EQ(Text(19, 32, 17), "\xC4 Contributions \xC4");
    EXPECT_EQ(At(19, 33), 0x17);

    EXPECT_EQ(Text(21, 5, 39), "If you find Vexlor of value then please");
    EXPECT_EQ(Text(22, 5, 39), "consider a donation to the author.  You");
    // A left line of 39 characters starting at column 5 ends at column 43, so columns 44 to 55
    // form the gap and the right lines start at 56.
    for (int row = 21; row <= 23; ++row) {
        // Left lines end before column 56 (window column 55); the third is 39 long.
        EXPECT_EQ(Text(row, 44, 12), std::string(12, ' ')) << row;
        EXPECT_NE(Ch(row, 56), ' ') << row;
        EXPECT_EQ(Ch(row, 80), 0xB3) << "right lines end inside the frame, row " << row;
    }
    EXPECT_NE(Ch(23, 43), ' ');
    EXPECT_EQ(Ch(25, 1), 0xC0);
    EXPECT_TRUE(ToolkitErrors.empty());
}

TEST_F(VexsetProgramTest, EscAtOnceWritesTheSettingsBackUnchangedAndLeavesABlankScreen) {
    WriteAreas({"General", "Sysop", "Files"});
    WriteSettings(Stored);
    std::string before = ReadFile(SettingsFileName);
    // One key is enough: three records for three areas skip the defaults, so Esc goes straight to
    // the area browser and ends the run.
    Keys(Esc);
    RunVexset();
    EXPECT_EQ(ReadFile(SettingsFileName), before) << "a stored flag of 2 and a maximum of -1 stay as they were";
    EXPECT_FALSE(std::filesystem::exists(SettingsTempName));
    EXPECT_TRUE(ToolkitErrors.empty());
    EXPECT_EQ(Toolkit.TopSlot, 0) << "the main window is gone";
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            ASSERT_EQ(Ch(r, c), ' ') << r << "," << c;
            ASSERT_EQ(At(r, c), 0x07) << r << "," << c;
        }
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorCol(), 1);
    EXPECT_FALSE(CursorIsHidden());
}

TEST_F(VexsetProgramTest, SettingsOfAnotherAreaCountAreReplacedThroughTheDefaults) {
    WriteAreas({"General", "Sysop", "Files"});
    // 259 records is the telling case: its low eight bits are 3, so a count cut to a byte would
    // wrongly match the three areas.
    for (size_t records : {0u, 2u, 4u, 3u + 256u}) {
        std::vector<AreaSettings> file(records, AreaSettings{1, 2, 1, 3});
        WriteSettings(file);
        // Clears the editor, the toolkit and any queued keys left by the previous round, so it has
        // to come before Keys.
        Start(HostProfile);
        // The three Enters accept the offered 30, 30 and 100, "n" stores 0 as the received flag,
        // and the last Esc leaves the browser.
        Keys(Enter + Enter + Enter + "n" + Esc);
        RunVexset();
        EXPECT_EQ(ReadSettings(), std::vector<AreaSettings>(3, AreaSettings{30, 30, 0, 100})) << records;
    }
}

// The rows under the questions say why the dialog opened and what its
// answers replace, in the 36 columns from column 2 to the frame.
TEST_F(VexsetProgramTest, TheDefaultsSayWhyTheyOpenAndWhatTheyReplace) {
    struct Case {
        SettingsFileState State;
        size_t Bytes;
        uint8_t Areas;
        std::vector<std::string> Lines;
    };
    // Two whole records plus 3 spare bytes count as 2 areas, since a partial record is not
    // counted. The one-area case checks the singular "area", and the 200-area case shows the words
    // wrapping differently as the number grows.
    const std::vector<Case> cases = {
        {SettingsFileState::Absent, 0, 3,
         {"There is no VEXLOR11.CFG yet: these", "answers become the settings of all 3", "areas of MSGINFO.SYS."}},
        {SettingsFileState::Absent, 0, 1,
         {"There is no VEXLOR11.CFG yet: these", "answers become the settings of all 1", "area of MSGINFO.SYS."}},
        {SettingsFileState::Loaded, 2 * AreaSettingsSize + 3, 3,
         {"VEXLOR11.CFG holds 2 areas,", "MSGINFO.SYS 3: these answers replace", "every area's settings. The old file",
          "is kept as VEXLOR11.BAK."}},
        {SettingsFileState::Loaded, 0, 200,
         {"VEXLOR11.CFG holds 0 areas,", "MSGINFO.SYS 200: these answers", "replace every area's settings. The",
          "old file is kept as VEXLOR11.BAK."}},
        {SettingsFileState::Unreadable, 0, 3,
         {"VEXLOR11.CFG cannot be read: these", "answers replace every area's", "settings."}},
    };
    for (const Case& c : cases) {
        // The state is set by hand, without files, because the text is built from these fields and
        // AreaCount. Starting from a fresh object keeps one case from leaking into the next.
        Editor.LoadedSettings = LoadedSettingsFile{};
        Editor.LoadedSettings.State = c.State;
        Editor.LoadedSettings.Content.assign(c.Bytes, '\0');
        Editor.LoadedSettings.ContentHeld = true;
        Editor.AreaCount = c.Areas;
        EXPECT_EQ(DefaultsReasonLines(), c.Lines);
    }
    // A file too large to hold is counted by its size; the text stays within five rows.
    Editor.LoadedSettings.State = SettingsFileState::Loaded;
    Editor.LoadedSettings.ContentHeld = false;
    // The largest size divided by the 7-byte record gives 1317624576693539401. Its 19 digits do
    // not fit in 36 columns after "VEXLOR11.CFG holds", so the number starts the second line.
    Editor.LoadedSettings.Identity.Size = INT64_MAX;
    std::vector<std::string> lines = DefaultsReasonLines();
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "1317624576693539401 areas,");
    for (const std::string& line : lines) EXPECT_LE(line.size(), 36u) << line;

}

// With no file the same dialog opens as for a wrong count; here "y" answers the received question,
// so both areas get a flag of 1.
TEST_F(VexsetProgramTest, MissingSettingsFileGoesToTheDefaults) {
    WriteAreas({"General", "Sysop"});
    Keys(Enter + Enter + Enter + "y" + Esc);
    RunVexset();
    EXPECT_EQ(ReadSettings(), std::vector<AreaSettings>(2, AreaSettings{30, 30, 1, 100}));
}

TEST_F(VexsetProgramTest, LoadSettingsTakesEveryFieldUnchanged) {
    WriteAreas({"General", "Sysop", "Files"});
    WriteSettings(Stored);
    OpenEditor();
    EXPECT_EQ(Editor.AreaCount, 3);
    // The editor's tables are indexed by area number from 1, while Stored starts at 0, hence n -
    // 1.
    for (uint8_t n = 1; n <= 3; ++n) {
        const AreaSettings& s = Stored[n - 1];
        EXPECT_EQ(Editor.DayLimitTable[n].PublicDays, s.PublicDays);
        EXPECT_EQ(Editor.DayLimitTable[n].PrivateDays, s.PrivateDays);
        EXPECT_EQ(Editor.ReceivedFlagTable[n], s.DeleteReceivedPrivate);
        EXPECT_EQ(GetMaxMessages(n), s.MaxMessages);
    }
}

TEST_F(VexsetProgramTest, AFailedSaveLeavesTheOldSettingsWhole) {
    WriteAreas({"General", "Sysop", "Files"});
    WriteSettings(Stored);
    std::string before = ReadFile(SettingsFileName);
    // The statement runs in a child process, so the failing write hook never reaches the parent.
    // The folder is shared, which lets the parent check afterwards what the child left on disk.
    EXPECT_EXIT(
        {
            DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {
                // Standard handles keep working so that the error text can still come out; writes
                // to higher handles fail as on a full disk.
                if (h <= 2) return DosHostDefault.Write(h, b, n);
                errno = ENOSPC;
                return -1;
            };
            Keys(Esc);
            RunVexset();
        },
        ::testing::ExitedWithCode(101), "Runtime error 101");
    EXPECT_EQ(ReadFile(SettingsFileName), before);
}

// A save that cannot be made anywhere in the folder (a read-only folder, say,
// where neither the temporary file nor one beside can be created): told on
// a cleared screen, with the run-time error's code, the old file whole.
TEST_F(VexsetProgramTest, ASaveThatNoFileCanTakeIsToldOnAClearedScreen) {
    WriteAreas({"General", "Sysop", "Files"});
    WriteSettings(Stored);
    std::string before = ReadFile(SettingsFileName);
    EXPECT_EXIT(
        {
            StdoutToStderr();
            DosHost.Open = [](const char* p, int f, unsigned m) {
                // Only opens that may create a file fail, so the existing area and settings files
                // can still be read. OpenAt is replaced in the same way, or a file could still be
                // created by that route.
                if (f & O_CREAT) {
                    errno = EROFS;
                    return -1;
                }
                return DosHostDefault.Open(p, f, m);
            };
            DosHost.OpenAt = [](int d, const char* p, int f, unsigned m) {
                if (f & O_CREAT) {
                    errno = EROFS;
                    return -1;
                }
                return DosHostDefault.OpenAt(d, p, f, m);
            };
            Keys(Esc);
            RunVexset();
        },
        ::testing::ExitedWithCode(5),
        "The settings could not be saved in VEXLOR11.CFG, which is as it was:\r\n"
        "Runtime error 5: file access denied \\(VEXLOR11.\\$\\$\\$\\)\r\n"
        "They could not be written to any file in this folder either.");
    EXPECT_EQ(ReadFile(SettingsFileName), before);
    EXPECT_FALSE(std::filesystem::exists(SettingsBesideName));
    EXPECT_FALSE(std::filesystem::exists(SettingsTempName));
}

// The check before the save, case by case: what counts as another writer's
// change, and the backup made on the way.
TEST_F(VexsetProgramTest, CheckBeforeTheSaveSeesAnotherWritersChange) {
    WriteAreas({"General", "Sysop", "Files"});
    const struct {
        const char* What;
        bool Before;              // a settings file when the editor loads
        void (*Change)();         // what another writer does meanwhile
        bool Changed;
        bool Backup;              // VEXLOR11.BAK made
    } cases[] = {
        {"nothing", true, [] {}, false, true},
        {"the same bytes written again, the time put back", true,
         [] {
             // Restoring the time leaves the content as the evidence: equal bytes must not count
             // as a change.
             auto t = std::filesystem::last_write_time(SettingsFileName);
             WriteFile(SettingsFileName, ReadFile(SettingsFileName));
             std::filesystem::last_write_time(SettingsFileName, t);
         },
         false, true},
        {"one byte changed, same size", true,
         [] {
             // Size and time both stay the same here, so only comparing the bytes can reveal this
             // change.
             std::string b = ReadFile(SettingsFileName);
             b[0] = char(b[0] + 1);
             auto t = std::filesystem::last_write_time(SettingsFileName);
             WriteFile(SettingsFileName, b);
             std::filesystem::last_write_time(SettingsFileName, t);
         },
         true, false},
        {"a record added", true, [] { WriteFile(SettingsFileName, ReadFile(SettingsFileName) + "1234567"); }, true,
         false},
        {"removed", true, [] { std::filesystem::remove(SettingsFileName); }, false, false},
        {"made where there was none", false, [] { WriteFile(SettingsFileName, "made by another"); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The files of the previous case are removed first, so a backup found below was made in
        // this round.
        std::filesystem::remove(SettingsFileName);
        std::filesystem::remove(SettingsBackupName);
        if (c.Before) WriteSettings(Stored);
        Start(HostProfile);
        // When a settings file is loaded these keys stay unread, because OpenEditor stops before
        // the browser; the next Start discards them.
        Keys(Enter + Enter + Enter + "n");  // the defaults, when there is no file
        OpenEditor();
        c.Change();
        bool changed = false;
        std::string_view failed;
        // Another writer's change is not an error: the call still returns DosOk and reports it
        // through changed. A removed file counts as unchanged too, and there is then nothing to
        // back up.
        EXPECT_EQ(CheckSettingsFile(true, changed, failed), DosOk);
        EXPECT_EQ(changed, c.Changed);
        // A backup is made only of a file that is still the one loaded.
        EXPECT_EQ(std::filesystem::exists(SettingsBackupName), c.Backup);
        if (std::filesystem::exists(SettingsBackupName)) {
            EXPECT_EQ(ReadFile(SettingsBackupName), ReadFile(SettingsFileName));
        }
    }
}

struct AreaFileCase {
    const char* What;
    size_t Bytes;
    const char* Message;
};
// Makes gtest print a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const AreaFileCase& c, std::ostream* os) { *os << c.What; }

class AreaFileRefused : public VexsetTest, public ::testing::WithParamInterface<AreaFileCase> {};

TEST_P(AreaFileRefused, BeforeAnyFileIsTouched) {
    const AreaFileCase& c = GetParam();
    // A size of -1 stands for no area file at all, as distinct from an empty one of 0 bytes.
    if (c.Bytes != size_t(-1)) WriteFile(AreaFileName, std::string(c.Bytes, '\0'));
    WriteSettings(Stored);
    std::string before = ReadFile(SettingsFileName);
    // The pattern is anchored at both ends, so the message followed by one line starting with
    // "vexset: " must be the entire output.
    EXPECT_EXIT(
        {
            StdoutToStderr();
            RunVexset();
        },
        ::testing::ExitedWithCode(5), std::string("^") + c.Message + "\r\nvexset: [^\n]*MSGINFO.SYS[^\n]*\n$");
    EXPECT_EQ(ReadFile(SettingsFileName), before);
    EXPECT_FALSE(std::filesystem::exists(SettingsTempName));
}

// The limit is 200 areas, so 201 is the first count refused. 259 records have 3 in their low eight
// bits and would pass as three areas if the count were narrowed before the check. The case names
// become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AreaFile, AreaFileRefused,
    ::testing::Values(AreaFileCase{"Missing", size_t(-1), "Couldn't find MSGINFO.SYS!!"},
                      AreaFileCase{"Empty", 0, "No areas in MSGINFO.SYS!!"},
                      AreaFileCase{"OnlyAPartialRecord", AreaInfoSize - 1, "No areas in MSGINFO.SYS!!"},
                      AreaFileCase{"TooMany", 201 * AreaInfoSize, "Too many areas in MSGINFO.SYS!!"},
                      AreaFileCase{"TooManyByTheLow8Bits", 256 * AreaInfoSize + 3 * AreaInfoSize,
                                   "Too many areas in MSGINFO.SYS!!"}),
    [](const ::testing::TestParamInfo<AreaFileCase>& param) { return std::string(param.param.What); });

TEST_F(VexsetProgramTest, MissingAreaFileIsNoSettingsFileEither) {
    EXPECT_EXIT(
        {
            StdoutToStderr();
            RunVexset();
        },
        ::testing::ExitedWithCode(5), "Couldn't find MSGINFO.SYS!!");
    EXPECT_FALSE(std::filesystem::exists(SettingsFileName));
}

// On the terminal the message stands on the top row of a cleared screen,
// what to do under it (on as many rows as it takes), the rest blank.
void DumpScreen() {
    // Counts the filled rows below the message. With hints on rows 2 and 3 the count is 2, and the
    // cursor must then stand on row 4, column 1. The bound is tested first, so no row past 25 is
    // read.
    int hintRows = 0;
    while (2 + hintRows <= 25 && VexsetTest::Text(2 + hintRows, 1, 80) != std::string(80, ' ')) ++hintRows;
    // Characters are checked only below the hints, but the attribute must be 0x07 in every cell,
    // including those of the message.
    bool blank = true;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            if ((r > 1 + hintRows && VexsetTest::Ch(r, c) != ' ') || VexsetTest::At(r, c) != 0x07) blank = false;
    std::fprintf(stderr, "[%s] [%s] %s cursor %s", VexsetTest::Text(1, 1, 30).c_str(),
                 VexsetTest::Text(2, 1, 26).c_str(), blank ? "rest blank" : "not blank",
                 ScreenCursorRow() == 2 + hintRows && ScreenCursorCol() == 1 ? "under it" : "elsewhere");
}

TEST_F(VexsetProgramTest, FatalMessageOnTheScreenStandsOnTheTopRow) {
    // The fatal message ends the process, so the screen is examined by an exit handler that prints
    // its findings to standard error for the pattern. The message is 27 characters long, hence the
    // three blanks before the first bracket closes.
    EXPECT_EXIT(
        {
            DosSetStdoutConsole(true);
            std::atexit(DumpScreen);
            RunVexset();
        },
        ::testing::ExitedWithCode(5),
        "\\[Couldn't find MSGINFO.SYS!!   \\] \\[vexset: no MSGINFO.SYS in \\] rest blank cursor under it");
}

TEST_F(VexsetProgramTest, TwoHundredAreasAndAPartialRecordAreAccepted) {
    std::vector<std::string> names;
    for (int n = 1; n <= 200; ++n) names.push_back("Area " + std::to_string(n));
    WriteAreas(names);
    // Leaves 50 bytes after the 200th record; they must be neither counted as an area nor refused.
    std::filesystem::resize_file(AreaFileName, 200 * AreaInfoSize + 50);
    DrawMainScreen();
    LoadAreaList();
    EXPECT_EQ(Editor.AreaCount, 200);
    AreaInfo info;
    AreaListGet(Editor.Areas, info);
    EXPECT_EQ(AreaName(info), "Area 200") << "after loading the last area is current";
    // Stepping on from the last area wraps round to the first.
    AreaListNext(Editor.Areas);
    AreaListGet(Editor.Areas, info);
    EXPECT_EQ(AreaName(info), "Area 1");
}

TEST_F(VexsetProgramTest, AreaListWithoutHeapIsARunTimeError) {
    WriteAreas({"General", "Sysop", "Files"});
    DrawMainScreen();
    // Shrunk only after the screen is drawn, so that the shortage falls on loading the area list.
    HeapSetSize(200);  // the head node and no more
    EXPECT_EXIT(LoadAreaList(), ::testing::ExitedWithCode(203), "Runtime error 203: heap overflow");
}

TEST_F(VexsetProgramTest, NumbersAndTexts) {
    EXPECT_EQ(NumberToText(0), "0");
    EXPECT_EQ(NumberToText(65535), "65535");
    EXPECT_EQ(NumberToText(-32768), "-32768");
    // Leading blanks are skipped, but anything else that is not part of a number makes the whole
    // text 0: "12a" gives 0, not 12.
    struct {
        const char* Text;
        int32_t Value;
    } cases[] = {{"45", 45}, {"  7", 7}, {"-1", -1}, {"", 0}, {"   ", 0}, {"3 0", 0}, {"-", 0}, {"12a", 0}};
    for (const auto& c : cases) EXPECT_EQ(TextToNumber(c.Text), c.Value) << '"' << c.Text << '"';
    // The explicit length keeps the embedded zero byte, which a C string reader would take as the
    // end and so return 1. The literal is split because "\02" would be read as a single octal
    // escape.
    EXPECT_EQ(TextToNumber(std::string("1\0" "2", 3)), 0);
    EXPECT_EQ(TextToNumber(std::string("\0" "5", 2)), 0);
}

// The first line fills columns 2 to 65 and the shorter one only 2 to 23, so without clearing, the
// tail of the first would remain. The 22 characters and 56 blanks make up the 78 columns inside
// the frame.
TEST_F(VexsetProgramTest, KeyLineClearsItsRowFirst) {
    OpenMainWindow();
    ShowKeyLine(AreasKeyLine, KeyLineRow);
    ShowKeyLine("Accept changes? [y/N]", KeyLineRow);
    EXPECT_EQ(Text(17, 2, 78), " Accept changes? [y/N]" + std::string(56, ' '));
}

}  // namespace
