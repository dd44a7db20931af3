// The converter's steps driven in-process against the emulated screen, with
// the answer typed on the emulated console: what the operator sees.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/console_input.h"
#include "platform/dos/dos_output.h"
#include "platform/sharing/board_sharing.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/machine/video.h"
#include "vexconv/vexconv.h"

namespace fs = std::filesystem;

namespace {

// A cell takes two bytes, character first and attribute second, and a row has 80 cells: row 2,
// column 1 has its character at offset 160 and its attribute at 161.
uint8_t CellChar(int row, int column) {  // 1-based, page 0
    return PeekByte(VideoSegment(), uint16_t(((row - 1) * 80 + (column - 1)) * 2));
}
uint8_t CellAttr(int row, int column) {
    return PeekByte(VideoSegment(), uint16_t(((row - 1) * 80 + (column - 1)) * 2 + 1));
}

// Trailing blanks are cut, so an empty row reads as "" and the expected texts leave out the blank
// a prompt line may end with.
std::string RowText(int row) {
    std::string text;
    for (int c = 1; c <= 80; ++c) text += char(CellChar(row, c));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class ConverterScreen : public ::testing::Test {
protected:
    void SetUp() override {
        PcReset(HostProfile);
        DosSetStdoutConsole(true);
        DosSetStdinConsole(true);
        // Keys left queued by an earlier test would otherwise answer this test's prompt.
        ConsoleClearKeys();
        char pattern[] = "/tmp/vexconv-screen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
        Previous = fs::current_path();
        // The settings files are named without a folder, so the working directory decides which
        // ones are converted.
        fs::current_path(Folder);
        DosReleaseFolderLocks();  // held folders are the last test's
    }
    void TearDown() override {
        DosReleaseFolderLocks();
        // The test steps out of its folder before deleting it, so the process is not left in a
        // directory that is gone.
        fs::current_path(Previous);
        std::error_code ec;
        fs::remove_all(Folder, ec);
        ConsoleClearKeys();
        DosSetStdoutConsole(false);
        DosSetStdinConsole(false);
    }
    fs::path Folder, Previous;
};

TEST_F(ConverterScreen, ClearBlanksTheWholeScreenInLightGreyAndHomesTheCursor) {
    // Every cell gets an 'X' (0x58) with attribute 0x1E, neither of which a cleared cell may have,
    // so a missed cell shows up.
    for (uint16_t cell = 0; cell < 80 * 25; ++cell) PokeWord(VideoSegment(), uint16_t(cell * 2), 0x1E58);
    PokeWord(BiosDataSegment, BdaCursorPos, 0x0C28);  // row 12, column 40

    ClearConverterScreen();

    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them.
            ASSERT_EQ(CellChar(row, column), ' ') << row << "," << column;
            ASSERT_EQ(CellAttr(row, column), 0x07) << row << "," << column;
        }
    // The high byte is the row and the low byte the column, both counted from 0.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPos), 0x0000);
}

TEST_F(ConverterScreen, TheAreaNumberCountsUpInPlaceAfterProcessingArea) {
    std::string old;
    // The explicit length 5 keeps the zero bytes; without it the string would end after \x1e.
    for (int i = 0; i < 12; ++i) old += std::string("\x1e\x00\x0e\x00\x01", 5);
    std::ofstream("VEXLOR.CFG", std::ios::binary) << old;
    // The answer is queued beforehand because the prompt is read on this same thread.
    ConsoleQueueKeys("150\r");

    ClearConverterScreen();
    AskDefaultMaximum();
    ConvertSettings();

    EXPECT_EQ(Converter.DefaultMaximum, 150);
    EXPECT_EQ(RowText(1), " VEXCONV - VexlorConfigConvert");
    EXPECT_EQ(RowText(2), " Convert .CFG files from Vexlor v1.0 to Vexlor v1.1");
    EXPECT_EQ(RowText(3), "");
    EXPECT_EQ(RowText(4), " Please enter the default value");
    EXPECT_EQ(RowText(5), " for maximum messages this area: 150");
    EXPECT_EQ(RowText(6), "");
    // 1 to 9 were written at column 18 and then overwritten by 10, 11, 12.
    EXPECT_EQ(RowText(7), " Processing area 12");
    for (int row = 8; row <= 25; ++row) EXPECT_EQ(RowText(row), "") << row;
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPos), 0x0700) << "the last number's line is ended: row 8, column 1";
    EXPECT_FALSE(fs::exists("VEXLOR.CFG"));
    // Each 5-byte record grows by the two-byte maximum, so 60 bytes become 84.
    EXPECT_EQ(fs::file_size("VEXLOR11.CFG"), 12u * 7u);
}

TEST_F(ConverterScreen, AnEmptyOldFileShowsNoAreaNumber) {
    // The file must exist, though empty: a missing one is a different case.
    std::ofstream("VEXLOR.CFG", std::ios::binary).close();
    ConsoleQueueKeys("7\r");

    ClearConverterScreen();
    AskDefaultMaximum();
    ConvertSettings();

    EXPECT_EQ(RowText(7), " Processing area");
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPos), 0x0700);  // the line end after it
    EXPECT_EQ(fs::file_size("VEXLOR11.CFG"), 0u);
}

}  // namespace
