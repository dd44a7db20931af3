// The run-time console unit over the emulated PC: output goes into the
// displayed page of the text screen, keys come from the test queue, then
// from the terminal or the standard input through the key decoder.
#include "platform/console/console.h"

#include <cstring>
#include <deque>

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

// What the unit keeps across calls besides its variables: the key source
// (test keys, the scan code owed after a 0, the decoder over the terminal
// or standard input) and the tones and delays.
struct ConsoleKeysAndTones {
    std::deque<uint8_t> QueuedKeys;     // test hook input, already as key codes
    int PendingScan = -1;               // scan code owed after a 0
    std::vector<uint16_t> ToneLog;
    uint32_t DelayTotal = 0;
    bool FastDelay = false;
    bool ToneOn = false;
    int64_t ToneOffAtMs = -1000000;     // when the last tone ended
    int64_t SkippedDelayMs = 0;         // delays not waited, so tone timing stays plausible
    uint32_t EndOfInputReads = 0;       // guard against a program looping on exhausted input
    bool StdinEnded = false;            // standard input as the decoder's source has ended
    KeyDecoder Decoder;
    int DecoderSource = -1;             // 1 terminal, 0 standard input, -1 not set up
};
ConsoleKeysAndTones K;

// Standard input as the decoder's byte source (used when it is not a terminal).
int StdinReadByte(void*, int timeoutMs) {
    if (K.StdinEnded) return KeyEndOfInput;
    if (DosHost.Poll(0, timeoutMs) == 0) return KeyNoByte;
    unsigned char byte = 0;
    if (DosHost.Read(0, &byte, 1) == 1) return byte;
    K.StdinEnded = true;  // end of file, or no standard input at all
    return KeyEndOfInput;
}

int TerminalByteSource(void*, int timeoutMs) {
    int b = TerminalReadByte(timeoutMs);
    if (b >= 0) return b;
    return timeoutMs < 0 ? KeyEndOfInput : KeyNoByte;
}

KeyDecoder& InputDecoder() {
    int source = TerminalKeysFromTerminal() ? 1 : 0;
    if (source != K.DecoderSource) {
        K.DecoderSource = source;
        if (source == 1) {
            KeyDecoderInit(K.Decoder, TerminalByteSource, nullptr);
            TerminalConfigureDecoder(K.Decoder);
        } else {
            KeyDecoderInit(K.Decoder, StdinReadByte, nullptr);
            // Key scripts are text files, and their bytes come all at once:
            // an Esc in them is the Esc key, whatever follows.
            K.Decoder.LineFeedIsEnter = true;
            K.Decoder.EscIsAlt = false;
        }
    }
    return K.Decoder;
}

int64_t NowMs() { return DosHost.MonotonicMs() + K.SkippedDelayMs; }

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
    if (!K.QueuedKeys.empty()) {
        uint8_t k = K.QueuedKeys.front();
        K.QueuedKeys.pop_front();
        return k;
    }
    if (K.PendingScan >= 0) {
        auto k = uint8_t(K.PendingScan);
        K.PendingScan = -1;
        return k;
    }
    TerminalReadingKeys();
    TerminalRefresh();
    DecodedKey key = DecodeKey(InputDecoder());
    if (key.End) {
        // Exhausted scripted input: Esc lets every dialog wind down; a
        // program that keeps asking is stopped rather than left spinning.
        if (++K.EndOfInputReads > 1000) RunTimeError(DosDiskReadError, "standard input");
        return 27;
    }
    K.EndOfInputReads = 0;
    if (key.Extended) {
        K.PendingScan = key.Scan;
        return 0;
    }
    return key.Code;
}

bool ConsoleKeyPressed() {
    if (!K.QueuedKeys.empty() || K.PendingScan >= 0) return true;
    TerminalRefresh();
    return KeyDecoderByteWaiting(InputDecoder());
}

void ConsoleSound(uint16_t hz) {
    K.ToneLog.push_back(hz);
    // One bell per beep: a run of pitches with no real pause between them
    // is one sound.
    if (!K.ToneOn && NowMs() - K.ToneOffAtMs > 100) TerminalBell();
    K.ToneOn = true;
}

void ConsoleNoSound() {
    K.ToneLog.push_back(0);
    if (K.ToneOn) K.ToneOffAtMs = NowMs();
    K.ToneOn = false;
}

void ConsoleDelay(uint16_t ms) {
    K.DelayTotal += ms;
    TerminalRefresh();
    if (K.FastDelay) {
        K.SkippedDelayMs += ms;
        return;
    }
    DosHost.SleepMs(ms);
}

void ConsoleQueueKeys(std::string_view codes) {
    for (char c : codes) K.QueuedKeys.push_back(uint8_t(c));
}

void ConsoleClearKeys() {
    K.QueuedKeys.clear();
    K.PendingScan = -1;
}

void ConsoleResetInput() {
    ConsoleClearKeys();
    K.DecoderSource = -1;
    K.StdinEnded = false;
    K.EndOfInputReads = 0;
}

std::vector<uint16_t>& ConsoleToneLog() { return K.ToneLog; }
uint32_t ConsoleDelayTotal() { return K.DelayTotal; }
void ConsoleSetFastDelay(bool fast) { K.FastDelay = fast; }
