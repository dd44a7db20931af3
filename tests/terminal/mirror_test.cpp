// The mirror's output, read back through a real terminal emulator library:
// whatever the emulated screen shows must be what the terminal shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <random>
#include <string>

#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/machine/video.h"
#include "platform/charset/cp437.h"
#include "platform/terminal/mirror.h"

namespace {

// Writes characters, attributes and cursor into the emulated PC's memory, lets the mirror send its
// output down a pipe, and compares what libvterm then shows with that memory. A test usually goes
// from PutCell or SetCursor to Refresh, which drains the pipe into the emulator, and then to
// ExpectTerminalShowsScreen or a check of the bytes. The mirror sends differences only, so all its
// output has to reach the emulator, or later comparisons would start from a stale screen. Tests
// may attach again with other capabilities; pipe and emulator stay the same.
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Emulator {
    VTerm* Vt = nullptr;
    VTermScreen* Screen = nullptr;
    bool CursorVisible = true;
};

// Cursor visibility is caught here as it changes, while cells and cursor position are asked for
// when needed. Returning 1 tells libvterm that the property was handled.
int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->CursorVisible = val->boolean != 0;
    return 1;
}

// Filled by position: the property callback must stay fourth, after those for damage, moved
// rectangles and cursor moves.
const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, OnTermProp, nullptr, nullptr, nullptr, nullptr};

// A cell is two bytes, character then attribute, in rows of 80. Row 12, column 40 of the first
// page lies at (12 * 80 + 40) * 2 = 2000, with its attribute at 2001. pageStart is a byte offset,
// not a page number.
void PutCell(int row, int col, uint8_t ch, uint8_t attr, uint16_t pageStart = 0) {
    uint16_t off = uint16_t(pageStart + (row * 80 + col) * 2);
    PokeByte(VideoSegment(), off, ch);
    PokeByte(VideoSegment(), uint16_t(off + 1), attr);
}

void PutText(int row, int col, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) PutCell(row, col + int(i), uint8_t(text[i]), attr);
}

// Sets the cursor of page 0, column in the low byte and row in the high one. Bit 0x2000 of the
// shape hides the cursor: 0x2607 is 0x0607 with that bit added.
void SetCursor(int row, int col, bool visible) {
    PokeByte(BiosDataSegment, BdaCursorPos, uint8_t(col));
    PokeByte(BiosDataSegment, BdaCursorPos + 1, uint8_t(row));
    PokeWord(BiosDataSegment, BdaCursorShape, visible ? 0x0607 : 0x2607);
}

class Mirror : public ::testing::Test {
protected:
    int Fds[2] = {-1, -1};
    Emulator Emu;

    void Attach(const TerminalCaps& caps) {
        // The pipe is made on the first call only, so a test can attach again with other
        // capabilities and keep reading the same end. That end does not block, which lets Drain
        // stop once the pipe is empty.
        if (Fds[0] < 0) {
            ASSERT_EQ(pipe(Fds), 0);
            fcntl(Fds[0], F_SETFL, O_NONBLOCK);
        }
        TerminalAttachForTests(Fds[1], caps);
    }
    void SetUp() override {
        PcReset(HostProfile);
        Emu.Vt = vterm_new(25, 80);
        vterm_set_utf8(Emu.Vt, 1);
        Emu.Screen = vterm_obtain_screen(Emu.Vt);
        // Set before the reset, so that property changes made by the reset can reach Emu too.
        vterm_screen_set_callbacks(Emu.Screen, &Callbacks, &Emu);
        vterm_screen_reset(Emu.Screen, 1);
        Attach(TerminalCaps{});
    }
    void TearDown() override {
        // TerminalStop still sends its closing sequences, so the pipe has to stay open until it is
        // done.
        TerminalStop();
        vterm_free(Emu.Vt);
        close(Fds[0]);
        close(Fds[1]);
    }
    // Refreshes and feeds the output to the emulator; the bytes sent.
    std::string Refresh() {
        TerminalRefresh();
        return Drain();
    }
    // Kept apart from Refresh for output that no refresh made, such as what TerminalStop sends.
    std::string Drain() {
        std::string out;
        char buf[8192];
        ssize_t n;
        while ((n = read(Fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        if (!out.empty()) vterm_input_write(Emu.Vt, out.data(), out.size());
        return out;
    }
    VTermScreenCell CellAt(int row, int col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(Emu.Screen, VTermPos{row, col}, &cell);
        return cell;
    }
    // The first `count` characters the terminal shows on a row (ASCII only).
    std::string ShownText(int row, int count) {
        std::string shown;
        for (int c = 0; c < count; ++c) {
            uint32_t ch = CellAt(row, c).chars[0];
            // A cell that was erased or never written holds 0 and counts as a blank.
            shown += ch == 0 ? ' ' : char(ch);
        }
        return shown;
    }
    // Every cell and the cursor as the emulated PC has them.
    void ExpectTerminalShowsScreen(bool sixteenColours, const char* where) {
        // Stops after five wrong cells, as one bad frame could otherwise report all 2000.
        int mismatches = 0;
        for (int r = 0; r < 25 && mismatches < 5; ++r)
            for (int c = 0; c < 80 && mismatches < 5; ++c) {
                uint8_t ch = PeekByte(VideoSegment(), uint16_t((r * 80 + c) * 2));
                uint8_t attr = PeekByte(VideoSegment(), uint16_t((r * 80 + c) * 2 + 1));
                VTermScreenCell cell = CellAt(r, c);
                uint32_t want = Cp437ToUnicode(ch);
                // The emulator may hold a blank as a written space or as an erased cell with 0,
                // and both look alike. Only the background of a blank can be seen, so foreground,
                // blink and bold are compared for other characters alone.
                bool blank = want == ' ';
                uint32_t got = cell.chars[0];
                bool ok = blank ? (got == 0 || got == ' ') : got == want;
                // The PC has blue in bit 0 and red in bit 2, ANSI the reverse, so PcToAnsi swaps
                // the two. Attribute 0x17 has background 1, which becomes index 4, and foreground
                // 7, which stays 7.
                ok = ok && VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx == PcToAnsi[(attr >> 4) & 7];
                if (!blank) {
                    int fg = attr & 15;
                    // Foregrounds 8 to 15 are the bright ones. Yellow, 14, is index 8 +
                    // PcToAnsi[6] = 11 with sixteen colours; with eight it is index 3, and the
                    // brightness has to show as bold.
                    int wantFg = fg < 8 ? PcToAnsi[fg] : (sixteenColours ? 8 + PcToAnsi[fg - 8] : PcToAnsi[fg - 8]);
                    ok = ok && VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx == wantFg;
                    // Bit 7 stands for blink, which is why the background above takes only three
                    // bits.
                    ok = ok && (cell.attrs.blink != 0) == ((attr & 0x80) != 0);
                    if (!sixteenColours) ok = ok && (cell.attrs.bold != 0) == (fg >= 8);
                }
                if (!ok) {
                    ++mismatches;
                    ADD_FAILURE() << where << ": cell " << r << "," << c << " char " << int(ch) << " attr "
                                  << std::hex << int(attr) << " shows U+" << got << " fg "
                                  << int(cell.fg.indexed.idx) << " bg " << int(cell.bg.indexed.idx);
                }
            }
        uint16_t shape = PeekWord(BiosDataSegment, BdaCursorShape);
        bool visible = (shape & 0x2000) == 0;
        EXPECT_EQ(Emu.CursorVisible, visible) << where;
        // A hidden cursor may be left anywhere, so its position is compared only while it shows.
        if (visible) {
            VTermPos pos{};
            vterm_state_get_cursorpos(vterm_obtain_state(Emu.Vt), &pos);
            EXPECT_EQ(pos.row, PeekByte(BiosDataSegment, BdaCursorPos + 1)) << where;
            EXPECT_EQ(pos.col, PeekByte(BiosDataSegment, BdaCursorPos)) << where;
        }
    }
};

// Random frames: scattered cells, blank runs to the row end, whole rows,
// every character and attribute, the cursor moving, hiding and showing.
TEST_F(Mirror, TerminalFollowsEveryFrame) {
    // The fixed seed makes a run repeatable, so a failing frame can be reached again by its
    // number.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    Refresh();
    ExpectTerminalShowsScreen(true, "first frame");
    // Each frame builds on the one before, so the loop ends at the first failure instead of
    // reporting what follows from it.
    for (int frame = 0; frame < 300 && !HasFailure(); ++frame) {
        int kind = pick(4);
        if (kind == 0) {
            for (int i = pick(40); i > 0; --i) PutCell(pick(25), pick(80), uint8_t(pick(256)), uint8_t(pick(256)));
        } else if (kind == 1) {
            int r = pick(25), c = pick(80);
            uint8_t attr = uint8_t(pick(256));
            // Mixes spaces and zero bytes, which look the same on the screen, under one attribute
            // up to column 79.
            for (int k = c; k < 80; ++k) PutCell(r, k, pick(2) ? ' ' : 0, attr);
        } else if (kind == 2) {
            int r = pick(25);
            // The background is at most 7, so the attribute stays within 0x7F and these rows never
            // blink.
            for (int k = 0; k < 80; ++k) PutCell(r, k, uint8_t(pick(256)), uint8_t(0x10 * pick(8) + pick(16)));
        } else {
            // The column is at most 77, so both letters fit on the row.
            int r = pick(25), c = pick(78);
            PutText(r, c, "ab", uint8_t(pick(256)));
        }
        SetCursor(pick(25), pick(80), pick(3) != 0);
        Refresh();
        ExpectTerminalShowsScreen(true, ("frame " + std::to_string(frame)).c_str());
    }
}

TEST_F(Mirror, OnlyChangesAreSent) {
    PutText(3, 5, "Area #   -- General", 0x17);
    SetCursor(10, 10, true);
    Refresh();
    EXPECT_EQ(Refresh(), "");  // nothing changed, nothing sent
    PutCell(12, 40, '7', 0x1F);
    std::string one = Refresh();
    // Enough for a cursor address, a colour change and the character, and for moving the cursor
    // back, but not for sending even one row of 80 again.
    EXPECT_LT(one.size(), 64u) << "one changed cell";
    EXPECT_NE(one.find('7'), std::string::npos);
    EXPECT_EQ(one.find("\033[2J"), std::string::npos) << "no repaint";
    ExpectTerminalShowsScreen(true, "after one change");
    SetCursor(10, 11, true);
    // An address such as the one for row 11, column 12, counted from 1, takes 8 bytes.
    EXPECT_LT(Refresh().size(), 16u) << "a cursor move";
    ExpectTerminalShowsScreen(true, "after the cursor move");
}

// The terminal's cursor moves from the last cell it wrote to the next changed
// cell, or to the page's cursor, across gaps of unchanged cells: written
// again, moved forward along the row, or addressed on another row.
TEST_F(Mirror, CursorReachesAcrossEveryGap) {
    // Writing the changed cell leaves the terminal's cursor at column 11, so a next cell at column
    // 13 lies beyond a gap of 2, columns 11 and 12.
    const struct {
        const char* What;
        int NextRow, NextCol;  // after the changed cell at row 5, column 10
        bool NextIsCell;       // a second changed cell there, else the cursor
    } cases[] = {
        {"cell right after", 5, 11, true},
        {"cell after a gap of 1", 5, 12, true},
        {"cell after a gap of 2", 5, 13, true},
        {"cell after a gap of 5", 5, 16, true},
        {"cell on another row", 7, 3, true},
        {"cursor right after", 5, 11, false},
        {"cursor after a gap of 1", 5, 12, false},
        {"cursor after a gap of 2", 5, 13, false},
        {"cursor after a gap of 5", 5, 16, false},
        {"cursor on another row", 7, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Fills columns 0 to 19, so the gaps hold visible characters and damage done while
        // crossing them would show.
        PutText(5, 0, "0123456789abcdefghij", 0x07);
        PutText(7, 0, "ABCDEFGH", 0x07);
        SetCursor(20, 40, true);
        Refresh();
        PutCell(5, 10, '*', 0x1E);
        if (c.NextIsCell) {
            PutCell(c.NextRow, c.NextCol, '#', 0x1E);
            SetCursor(20, 40, true);
        } else {
            SetCursor(c.NextRow, c.NextCol, true);
        }
        Refresh();
        ExpectTerminalShowsScreen(true, c.What);
        // Puts the emulated screen back between cases without attaching the mirror anew.
        PcReset(HostProfile);
    }
}

TEST_F(Mirror, EightColourTerminalGetsBoldForBrightColours) {
    TerminalCaps caps;
    caps.Colors = 8;
    Attach(caps);
    PutText(0, 0, "Bright", 0x1F);
    PutText(1, 0, "Yellow", 0x4E);
    PutText(2, 0, "Dim", 0x07);
    std::string out = Refresh();
    // Codes 90 to 97 are the bright foregrounds, beyond the basic eight. The false below makes the
    // comparison expect bold in their place.
    EXPECT_EQ(out.find("\033[0;9"), std::string::npos) << "no bright SGR codes";
    ExpectTerminalShowsScreen(false, "8 colours");
}

TEST_F(Mirror, AsciiFallbackOutsideUtf8) {
    TerminalCaps caps;
    caps.Utf8 = false;
    Attach(caps);
    // The length is given because of the zero byte at index 10, where a plain C string would end.
    // That byte is expected back as a blank.
    const std::string box("\xC9\xCD\xBB\xBA\xC8\xBC\x18\x19\x11\xD9\x00\xDBok", 14);
    PutText(0, 0, box, 0x07);
    std::string out = Refresh();
    for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "only ASCII is sent";
    EXPECT_EQ(ShownText(0, 14), "+=+|++^v<+ #ok");
}

TEST_F(Mirror, ShowsTheDisplayedPage) {
    PutText(0, 0, "page zero", 0x07);
    Refresh();
    uint16_t pageBytes = PeekWord(BiosDataSegment, BdaPageSize);
    for (int i = 0; i < 8; ++i) PutCell(0, i, uint8_t("page one"[i]), 0x2F, pageBytes);
    PokeByte(BiosDataSegment, BdaActivePage, 1);
    // The page number and the page's start offset are separate fields, and the test sets both for
    // the switch.
    PokeWord(BiosDataSegment, BdaPageStart, pageBytes);
    PokeWord(BiosDataSegment, BdaCursorPos + 2, 0x0305);  // page 1's cursor: row 3, column 5
    Refresh();
    // The ninth character matters: "page zero" is one longer than "page one", so the blank shows
    // that its last letter is gone.
    EXPECT_EQ(ShownText(0, 9), "page one ");
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(Emu.Vt), &pos);
    EXPECT_EQ(pos.row, 3);
    EXPECT_EQ(pos.col, 5);
}

TEST_F(Mirror, BottomRightCellLeftAloneWhereItWouldScroll) {
    TerminalCaps caps;
    caps.AutoMarginGlitch = true;
    Attach(caps);
    Refresh();
    PutCell(24, 79, 'Z', 0x07);
    PutCell(24, 78, 'Y', 0x07);
    std::string out = Refresh();
    // Y, in the cell beside it, shows that the refresh did send changes and left out only the last
    // cell.
    EXPECT_NE(out.find('Y'), std::string::npos);
    EXPECT_EQ(out.find('Z'), std::string::npos);
}

TEST_F(Mirror, CursorStyleFollowsTheShapeOnceTheProgramChangesIt) {
    TerminalCaps caps;
    caps.CursorStyles = true;
    Attach(caps);
    SetCursor(3, 3, true);
    std::string out = Refresh();
    EXPECT_EQ(out.find(" q"), std::string::npos) << "the terminal's own style stays";
    PokeWord(BiosDataSegment, BdaCursorShape, 0x0307);  // a half block: insert mode
    EXPECT_NE(Refresh().find("\033[2 q"), std::string::npos);
    // The shape is back at its first value, yet a style is sent this time: the terminal was
    // switched to 2, a steady block, and needs 4, a steady underline.
    PokeWord(BiosDataSegment, BdaCursorShape, 0x0607);
    EXPECT_NE(Refresh().find("\033[4 q"), std::string::npos);
    PokeWord(BiosDataSegment, BdaCursorShape, 0x2607);  // hidden: no style change
    EXPECT_EQ(Refresh().find(" q"), std::string::npos);
    TerminalStop();
    EXPECT_NE(Drain().find("\033[0 q"), std::string::npos) << "the terminal's style back at the end";
}

TEST_F(Mirror, StopLeavesScreenAndResetsAttributesAndCursor) {
    PutText(5, 0, "You need to run VEXSET!", 0x07);
    SetCursor(22, 0, false);
    Refresh();
    EXPECT_FALSE(Emu.CursorVisible);
    TerminalStop();
    std::string out = Drain();
    EXPECT_EQ(out.find("\033[2J"), std::string::npos) << "the screen stays";
    EXPECT_NE(out.find("\033[0m"), std::string::npos);
    EXPECT_TRUE(Emu.CursorVisible);
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(Emu.Vt), &pos);
    // The cursor was hidden during the refresh, so this shows that TerminalStop both reveals it
    // and leaves it at the place held in the BIOS data area.
    EXPECT_EQ(pos.row, 22);
    EXPECT_EQ(pos.col, 0);
    EXPECT_EQ(CellAt(5, 0).chars[0], uint32_t('Y'));
}

}  // namespace
