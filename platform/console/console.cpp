// The run-time console unit over the emulated PC: output goes into the
// displayed page of the text screen, keys come from the test queue, then
// from the terminal or the standard input through the key decoder.
#include "platform/console/console.h"

#include <cstring>
#include <memory>

#include "platform/dos/dos_errors.h"
#include "platform/host/host.h"
#include "platform/machine/bios.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/profile.h"
#include "platform/machine/video.h"
#include "platform/terminal/input.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/mirror.h"

ConsoleState Console;

namespace {

// Standard input as the decoder's byte source (used when it is not a terminal).
int StdinReadByte(void*, int timeoutMs) {
    if (Console.StdinEnded) return KeyEndOfInput;
    if (DosHost.Poll(0, timeoutMs) == 0) return KeyNoByte;
    unsigned char byte = 0;
    if (DosHost.Read(0, &byte, 1) == 1) return byte;
    Console.StdinEnded = true;  // end of file, or no standard input at all
    return KeyEndOfInput;
}

int TerminalByteSource(void*, int timeoutMs) {
    int b = TerminalReadByte(timeoutMs);
    if (b >= 0) return b;
    return timeoutMs < 0 ? KeyEndOfInput : KeyNoByte;
}

KeyDecoder& InputDecoder() {
    if (!Console.Decoder) Console.Decoder = std::make_unique<KeyDecoder>();
    KeyDecoder& decoder = *Console.Decoder;
    int source = TerminalKeysFromTerminal() ? 1 : 0;
    if (source != Console.DecoderSource) {
        Console.DecoderSource = source;
        if (source == 1) {
            KeyDecoderInit(decoder, TerminalByteSource, nullptr);
            TerminalConfigureDecoder(decoder);
        } else {
            KeyDecoderInit(decoder, StdinReadByte, nullptr);
            // Key scripts are text files, and their bytes come all at once:
            // an Esc in them is the Esc key, whatever follows.
            decoder.LineFeedIsEnter = true;
            decoder.EscIsAlt = false;
        }
    }
    return decoder;
}

int64_t NowMs() { return DosHost.MonotonicMs() + Console.SkippedDelayMs; }

uint8_t ScreenRows() { return BiosDisplayedPage().Rows; }
uint8_t ScreenCols() { return BiosDisplayedPage().Cols; }
uint8_t Page() { return BiosDisplayedPage().Page; }

// Cursor of the displayed page, 0-based.
void GetCursor(uint8_t& col, uint8_t& row) {
    BiosCursorPos cursor = BiosPageCursor(Page());
    col = cursor.Col;
    row = cursor.Row;
}
void SetCursor(uint8_t col, uint8_t row) { BiosSetCursor(Page(), row, col); }

// The page is read once by the caller: writing cells changes no geometry.
uint8_t* Cell(const DisplayedPage& page, uint8_t col, uint8_t row) {
    return PcMemory + page.Address + (uint32_t(row) * page.Cols + col) * 2;
}

// Scrolls the text window up one line, the new bottom line blank in Console.TextAttr.
void ScrollWindowUp() {
    PcScrollWindow(Page(), true, 1, Console.TextAttr, uint8_t(Console.TextWindow.Top - 1), uint8_t(Console.TextWindow.Left - 1),
                   uint8_t(Console.TextWindow.Bottom - 1), uint8_t(Console.TextWindow.Right - 1));
}

}  // namespace

void ConsoleInit() {
    Console.TextWindow = {1, 1, ScreenCols(), ScreenRows()};
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    if (col < ScreenCols() && row < ScreenRows()) Console.TextAttr = Cell(BiosDisplayedPage(), col, row)[1];
    Console.CheckSnow = CurrentMachine().Adapter == AdapterKind::Cga;
}

void ConsoleWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (left < 1 || top < 1 || left > right || top > bottom || right > ScreenCols() || bottom > ScreenRows())
        return;  // as the run-time does: an impossible window is ignored
    Console.TextWindow = {left, top, right, bottom};
    ConsoleGotoXY(1, 1);
}

void ConsoleClrScr() {
    DisplayedPage page = BiosDisplayedPage();
    for (uint8_t row = uint8_t(Console.TextWindow.Top - 1); row < Console.TextWindow.Bottom; ++row)
        for (uint8_t col = uint8_t(Console.TextWindow.Left - 1); col < Console.TextWindow.Right; ++col) {
            uint8_t* c = Cell(page, col, row);
            c[0] = ' ';
            c[1] = Console.TextAttr;
        }
    PcVideoWritten();
    SetCursor(uint8_t(Console.TextWindow.Left - 1), uint8_t(Console.TextWindow.Top - 1));
}

void ConsoleGotoXY(uint8_t col, uint8_t row) {
    if (col < 1 || row < 1) return;
    int x = Console.TextWindow.Left - 1 + col - 1, y = Console.TextWindow.Top - 1 + row - 1;
    if (x >= Console.TextWindow.Right || y >= Console.TextWindow.Bottom) return;
    SetCursor(uint8_t(x), uint8_t(y));
}

uint8_t ConsoleWhereX() {
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    return uint8_t(col - (Console.TextWindow.Left - 1) + 1);
}

uint8_t ConsoleWhereY() {
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    return uint8_t(row - (Console.TextWindow.Top - 1) + 1);
}

void ConsoleWrite(std::string_view text) {
    if (text.empty()) return;
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    uint8_t l = uint8_t(Console.TextWindow.Left - 1), r = uint8_t(Console.TextWindow.Right - 1);
    uint8_t t = uint8_t(Console.TextWindow.Top - 1), b = uint8_t(Console.TextWindow.Bottom - 1);
    // A cursor left outside the window (by a BIOS call) is brought inside.
    if (col < l || col > r) col = l;
    if (row < t || row > b) row = t;
    DisplayedPage page = BiosDisplayedPage();
    for (char ch : text) {
        auto c = uint8_t(ch);
        switch (c) {
        case 7:
            TerminalBell();
            break;
        case 8:
            if (col > l) --col;
            break;
        case 10:
            if (row < b) ++row; else ScrollWindowUp();
            break;
        case 13:
            col = l;
            break;
        default: {
            uint8_t* cell = Cell(page, col, row);
            cell[0] = c;
            cell[1] = Console.TextAttr;
            if (col < r) {
                ++col;
            } else {
                col = l;
                if (row < b) ++row; else ScrollWindowUp();
            }
        }
        }
    }
    PcVideoWritten();
    SetCursor(col, row);
}

uint8_t ConsoleReadKey() {
    if (!Console.QueuedKeys.empty()) {
        uint8_t k = Console.QueuedKeys.front();
        Console.QueuedKeys.pop_front();
        return k;
    }
    if (Console.PendingScan >= 0) {
        auto k = uint8_t(Console.PendingScan);
        Console.PendingScan = -1;
        return k;
    }
    TerminalReadingKeys();
    TerminalRefresh();
    DecodedKey key = DecodeKey(InputDecoder());
    if (key.End) {
        // Exhausted scripted input: Esc lets every dialog wind down; a
        // program that keeps asking is stopped rather than left spinning.
        if (++Console.EndOfInputReads > 1000) RunTimeError(DosDiskReadError, "standard input");
        return 27;
    }
    Console.EndOfInputReads = 0;
    if (key.Extended) {
        Console.PendingScan = key.Scan;
        return 0;
    }
    return key.Code;
}

bool ConsoleKeyPressed() {
    if (!Console.QueuedKeys.empty() || Console.PendingScan >= 0) return true;
    TerminalRefresh();
    return KeyDecoderByteWaiting(InputDecoder());
}

void ConsoleSound(uint16_t hz) {
    Console.ToneLog.push_back(hz);
    // One bell per beep: a run of pitches with no real pause between them
    // is one sound.
    if (!Console.ToneOn && NowMs() - Console.ToneOffAtMs > 100) TerminalBell();
    Console.ToneOn = true;
}

void ConsoleNoSound() {
    Console.ToneLog.push_back(0);
    if (Console.ToneOn) Console.ToneOffAtMs = NowMs();
    Console.ToneOn = false;
}

void ConsoleDelay(uint16_t ms) {
    Console.DelayTotal += ms;
    TerminalRefresh();
    if (Console.FastDelay) {
        Console.SkippedDelayMs += ms;
        return;
    }
    DosHost.SleepMs(ms);
}

void ConsoleQueueKeys(std::string_view codes) {
    for (char c : codes) Console.QueuedKeys.push_back(uint8_t(c));
}

void ConsoleClearKeys() {
    Console.QueuedKeys.clear();
    Console.PendingScan = -1;
}

void ConsoleResetInput() {
    ConsoleClearKeys();
    Console.DecoderSource = -1;
    Console.StdinEnded = false;
    Console.EndOfInputReads = 0;
}

std::vector<uint16_t>& ConsoleToneLog() { return Console.ToneLog; }
uint32_t ConsoleDelayTotal() { return Console.DelayTotal; }
void ConsoleSetFastDelay(bool fast) { Console.FastDelay = fast; }
