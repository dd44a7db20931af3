// Banner, today, loading the settings, the listing, the usage text and the
// choice between them.
#include "startup_fixture.h"
#include "platform/dos/dos_output.h"

namespace {

const std::string H = "\xC4";  // code page 437 horizontal line

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

using Startup = VexlorTest;

TEST_F(Startup, BannerIsSixBoxedLinesInBrightWhite) {
    // Old text in another colour is put on row 7, just below the banner, so that the blank row and
    // attribute 7 checked further down prove that ShowBanner clears the screen.
    ScreenWrite(7, 1, 0x4F, "left over from before");
    ShowBanner();
    // A banner line is 64 cells wide: a corner, 61 line characters, the other corner and one
    // trailing blank.
    EXPECT_EQ(Row(1, 64), "\xDA" + Repeat(H, 61) + "\xBF ");
    EXPECT_EQ(Row(2, 64), "\xB3   Vexlor v1.1 - a Corvane message deletion program          \xB3 ");
    EXPECT_EQ(Row(3, 64), "\xB3" + std::string(61, ' ') + "\xB3 ");
    EXPECT_EQ(Row(6, 64), "\xC0" + Repeat(H, 61) + "\xD9 ");
    // The credit lines say what LICENSE says.
    EXPECT_NE(Row(4, 64).find("Copyright (c) 2026 the Vexlor developers, MIT licence"), std::string::npos);
    for (int n = 4; n <= 5; ++n) EXPECT_EQ(Row(n, 64).find("public domain"), std::string::npos) << n;
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        std::string line = BannerLine(n);
        ASSERT_EQ(line.size(), 64u);
        EXPECT_EQ(Row(n, 64), line);
        EXPECT_EQ(line.substr(62), n == 1 ? "\xBF " : n == 6 ? "\xD9 " : "\xB3 ");
        if (n >= 2 && n <= 5) {
            EXPECT_EQ(line.substr(0, 4), "\xB3   ");
        }
        for (int c = 1; c <= 64; ++c) ASSERT_EQ(Attr(n, c), 15) << c;
        // The bright white ends with the line's trailing blank at column 64, so the first cell
        // past it keeps the normal attribute.
        EXPECT_EQ(Attr(n, 65), 7);
    }
    EXPECT_EQ(Row(7), std::string(80, ' '));  // the screen was cleared
    EXPECT_EQ(Attr(7, 1), 7);
    EXPECT_TRUE(CursorHidden());
    EXPECT_EQ(ScreenCursorRow(), 1);
    EXPECT_EQ(ScreenCursorCol(), 1);
}

TEST_F(Startup, PrepareTodaySetsTheDateTextsAndLoads) {
    WriteFile("VEXLOR11.CFG", Settings({{30, 60, 1, 150}}));
    SetDate({1990, 7, 5, 4});
    // A value other than zero is planted so that the zero checked below must come from
    // PrepareToday itself.
    Deletion.DeletedCount = 99;
    PrepareToday();
    EXPECT_EQ(Deletion.DeletedCount, 0u);
    EXPECT_EQ(Deletion.Today, DayNumber(5, 7, 1990));
    EXPECT_EQ(Deletion.TodayDayText, "5");  // no leading zero
    EXPECT_EQ(Deletion.TodayMonthText, "Jul");
    EXPECT_EQ(Deletion.AreaCount, 1);
}

TEST_F(Startup, LoadSettingsFillsTheTables) {
    // Records are 7 bytes long, so this file has 3 * 7 + 3 = 24 bytes. The last three do not make
    // a whole record and must not count as a fourth area.
    std::string file = Settings({{30, 60, 1, 150}, {0xFFFF, 0, 2, -5}, {7, 8, 0, 0}}) + "xyz";  // a part record
    WriteFile("vexlor11.cfg", file);
    LoadSettings();
    ASSERT_EQ(Deletion.AreaCount, 3);
    // Areas are numbered from 1, so the tables hold one entry more than there are areas and entry
    // 0 belongs to none.
    ASSERT_EQ(Deletion.MaxMessages.size(), 4u);
    ASSERT_EQ(Deletion.LiveCount.size(), 4u);
    EXPECT_EQ(Deletion.PublicDays[1], 30);
    EXPECT_EQ(Deletion.PrivateDays[1], 60);
    EXPECT_TRUE(Deletion.DeleteReceivedPrivate[1]);
    EXPECT_EQ(Deletion.MaxMessages[1], 150);
    EXPECT_EQ(Deletion.PublicDays[2], 0xFFFF);
    EXPECT_TRUE(Deletion.DeleteReceivedPrivate[2]);  // 2 reads as yes
    EXPECT_EQ(Deletion.MaxMessages[2], -5);
    EXPECT_FALSE(Deletion.DeleteReceivedPrivate[3]);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(Deletion.LiveCount[size_t(n)], 0);
}

TEST_F(Startup, LoadSettingsTakesTheFirst200Areas) {
    std::string file;
    // Each record carries its own number in its values, so the checks on area 200 show that
    // records land at their own index and not merely that the count is right.
    for (int n = 1; n <= 260; ++n) file += Settings({{uint16_t(n), uint16_t(n + 1), 0, int16_t(-n)}});
    WriteFile("VEXLOR11.CFG", file);
    LoadSettings();
    ASSERT_EQ(Deletion.AreaCount, 200);
    EXPECT_EQ(Deletion.MaxMessages.size(), 201u);
    EXPECT_EQ(Deletion.PublicDays[200], 200);
    EXPECT_EQ(Deletion.MaxMessages[200], -200);

    WriteFile("VEXLOR11.CFG", "");
    LoadSettings();
    EXPECT_EQ(Deletion.AreaCount, 0);
    // The second load finds no record to overwrite area 1 with, so the 1 stored there by the first
    // load can only go if LoadSettings clears the table.
    EXPECT_EQ(Deletion.PublicDays[1], 0);  // nothing left of the earlier load
}

TEST_F(Startup, LoadSettingsCountsRecordsPastTwoToTheThirtySecond) {
    // A sparse file of 2^32 + 3 records (30 GB) is a file of many areas,
    // not one of three: its first 200 are taken.
    std::string first;
    for (int n = 1; n <= 200; ++n) first += Settings({{uint16_t(n), 7, 0, 9}});
    WriteFile("VEXLOR11.CFG", first);
    // truncate lengthens the file with zero bytes that a sparse file does not store. The size is
    // worked out in 64 bits; a record count cut to 32 bits would come out as 3.
    if (truncate("VEXLOR11.CFG", off_t(((uint64_t(1) << 32) + 3) * AreaSettingsSize)) != 0)
        GTEST_SKIP() << "this file system holds no sparse file of 30 GB";
    LoadSettings();
    EXPECT_EQ(Deletion.AreaCount, 200);
    EXPECT_EQ(Deletion.PublicDays[200], 200);
    std::filesystem::remove("VEXLOR11.CFG");
}

TEST_F(Startup, ListingLinesForNoneOneAndManyAreas) {
    const std::vector<std::string> header = {
        "\xDA" + Repeat(H, 6) + "\xC2" + Repeat(H, 8) + "\xC2" + Repeat(H, 9) + "\xC2" + Repeat(H, 11) + "\xC2" +
            Repeat(H, 8) + "\xBF ",
        "\xB3 Area \xB3 Public \xB3 Private \xB3  NumMsgs  \xB3 RcvPrv \xB3 ",
        "\xC0" + Repeat(H, 6) + "\xC1" + Repeat(H, 8) + "\xC1" + Repeat(H, 9) + "\xC1" + Repeat(H, 11) + "\xC1" +
            Repeat(H, 8) + "\xD9 ",
    };
    // Six frame characters, 6 + 8 + 9 + 11 + 8 = 42 cells of columns and one trailing blank make
    // 49. The three header lines are listed even when there are no areas.
    for (const std::string& line : header) EXPECT_EQ(line.size(), 49u);

    WriteFile("VEXLOR11.CFG", "");
    LoadSettings();
    EXPECT_EQ(SettingsListing(), header);

    WriteFile("VEXLOR11.CFG", Settings({{30, 60, 1, 150}}));
    LoadSettings();
    std::vector<std::string> one = header;
    one.push_back("    1      30        60         150        Y");
    EXPECT_EQ(SettingsListing(), one);

    std::string file;
    for (int n = 1; n <= 201; ++n) file += Settings({{14, 365, 0, 500}});
    // Area 200 starts at byte 199 * 7 = 1393. One record replaces another of the same length, so
    // area 201 stays in the file and has to be left out by the limit of 200.
    file.replace(199 * 7, 7, Settings({{65535, 65535, 9, -32768}}));
    WriteFile("VEXLOR11.CFG", file);
    LoadSettings();
    std::vector<std::string> many = SettingsListing();
    // Three header lines and 200 areas. Area n is therefore at index n + 2, which puts area 199 at
    // 201 and area 200 at 202.
    ASSERT_EQ(many.size(), 203u);
    EXPECT_EQ(many[3], "    1      14       365         500        N");
    EXPECT_EQ(many[201], "  199      14       365         500        N");
    EXPECT_EQ(many[202], "  200   65535     65535      -32768        Y");
    // The widest values, 65535 and -32768, fill their columns without pushing the rest of the line
    // to the right.
    for (size_t i = 3; i < many.size(); ++i) ASSERT_EQ(many[i].size(), 44u) << i;
}

TEST_F(Startup, ListSettingsGoesToStandardOutput) {
    WriteFile("VEXLOR11.CFG", Settings({{30, 60, 1, 150}, {1, 2, 0, -1}}));
    LoadSettings();
    // The banner is shown first because it hides the cursor and fills row 1. The last two checks
    // then prove that ListSettings undoes both.
    ShowBanner();
    ListSettings();
    std::string expected;
    for (const std::string& line : SettingsListing()) expected += line + "\r\n";
    EXPECT_EQ(Stdout, expected);
    EXPECT_EQ(Row(1), std::string(80, ' '));  // the banner is gone
    EXPECT_FALSE(CursorHidden());
}

TEST_F(Startup, ListingOnTheConsoleScrollsOnTheScreen) {
    WriteFile("VEXLOR11.CFG", Settings({{30, 60, 1, 150}}));
    LoadSettings();
    // With standard output marked as the console, the listing goes to the emulated screen and
    // nothing reaches the write hook. Three header lines and one area fill rows 1 to 4, which
    // leaves the cursor on row 5.
    DosSetStdoutConsole(true);
    ListSettings();
    DosSetStdoutConsole(false);
    EXPECT_EQ(Stdout, "");
    EXPECT_EQ(Row(2, 49), SettingsListing()[1]);
    EXPECT_EQ(Row(4, 44), "    1      30        60         150        Y");
    EXPECT_EQ(ScreenCursorRow(), 5);
}

TEST_F(Startup, ChooseModeByFirstParameter) {
    WriteFile("VEXLOR11.CFG", Settings({{30, 60, 1, 150}}));
    LoadSettings();
    // Only the first parameter decides, and it must be exactly one letter, S or s. A later S does
    // not rescue a wrong first parameter, and extra parameters after a good one do no harm.
    const struct {
        std::vector<std::string> Params;
        bool Lists;
    } cases[] = {
        {{"S"}, true}, {{"s"}, true}, {{"S", "extra"}, true}, {{"s", "S"}, true},
        {{"SS"}, false}, {{"/S"}, false}, {{"-S"}, false}, {{"X", "S"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Params[0] + (c.Params.size() > 1 ? " " + c.Params[1] : ""));
        // Every case needs a fresh screen and an empty Stdout. Usage text or a listing left by the
        // case before would otherwise satisfy the checks below.
        PcReset(HostProfile);
        ScreenInit();
        Stdout.clear();
        SetCommandLine(c.Params);
        ShowBanner();
        ChooseMode();
        // The two outcomes exclude each other: a listing is seen by its output in Stdout, the
        // usage text by its first line on row 8 of the screen.
        EXPECT_EQ(!Stdout.empty(), c.Lists);
        EXPECT_EQ(Row(8, 47) == "Sorry, but you have entered an invalid command-", !c.Lists);
        EXPECT_FALSE(CursorHidden());
    }
}

TEST_F(Startup, UsageTextOnRowsEightToSixteen) {
    ShowBanner();
    ShowUsage();
    EXPECT_EQ(Row(8), "Sorry, but you have entered an invalid command-" + std::string(33, ' '));
    EXPECT_EQ(Row(9, 50), "line parameter.  At current, Vexlor supports only ");
    EXPECT_EQ(Row(10, 50), "one option - an `S' on the command line will tell ");
    EXPECT_EQ(Row(11, 46), "Vexlor to list on screen it's configuration   ");
    EXPECT_EQ(Row(12, 10), "settings. ");
    EXPECT_EQ(Row(13), std::string(80, ' '));
    EXPECT_EQ(Row(14), std::string(80, ' '));
    EXPECT_EQ(Row(15, 47), "For a more in-depth discussion on this subject ");
    EXPECT_EQ(Row(16, 34), "you should see the documentation. ");
    EXPECT_EQ(Attr(8, 1), 7);  // attribute -1 keeps the cleared screen's
    EXPECT_EQ(Row(1, 64), BannerLine(1));
    EXPECT_FALSE(CursorHidden());
    // The cursor is left well below the text, which ends on row 16.
    EXPECT_EQ(ScreenCursorRow(), 23);
    EXPECT_EQ(ScreenCursorCol(), 1);
    EXPECT_EQ(Stdout, "");
}

}  // namespace
