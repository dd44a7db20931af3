// The run-time console unit over the emulated PC: output goes into the
// displayed page of the text screen, keys come from the test queue, then
// from the terminal or the standard input through the key decoder.
#include "platform/console/console.h"

#include <cstring>
#include <deque>

#include "platform/dos/dos_errors.h"
#include "platform/host/host.h"
#include "platform/terminal/keys.h"
#include "platform/machine/bios.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/profile.h"
#include "platform/machine/video.h"
#include "platform/terminal/input.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/mirror.h"

uint8_t TextAttr = 0x07;
bool CheckSnow = false;
TextWindowRect TextWindow = {1, 1, 80, 25};

namespace {

std::deque<uint8_t> QueuedKeys;     // test hook input, already as key codes
int PendingScan = -1;               // scan code owed after a 0
std::vector<uint16_t> ToneLog;
uint32_t DelayTotal = 0;
bool FastDelay = false;
bool ToneOn = false;
int64_t ToneOffAtMs = -1000000;     // when the last tone ended
int64_t SkippedDelayMs = 0;         // delays not waited, so tone timing stays plausible
uint32_t EndOfInputReads = 0;       // guard against a program looping on exhausted input

// Standard input as the decoder's byte source (used when it is not a terminal).
bool StdinEnded = false;

int StdinReadByte(void*, int timeoutMs) {
    if (StdinEnded) return KeyEndOfInput;
    if (DosHost.Poll(0, timeoutMs) == 0) return KeyNoByte;
    unsigned char byte = 0;
    if (DosHost.Read(0, &byte, 1) == 1) return byte;
    StdinEnded = true;  // end of file, or no standard input at all
    return KeyEndOfInput;
}

int TerminalByteSource(void*, int timeoutMs) {
    int b = TerminalReadByte(timeoutMs);
    if (b >= 0) return b;
    return timeoutMs < 0 ? KeyEndOfInput : KeyNoByte;
}

KeyDecoder Decoder;
int DecoderSource = -1;  // 1 terminal, 0 standard input, -1 not set up

KeyDecoder& InputDecoder() {
    int source = TerminalKeysFromTerminal() ? 1 : 0;
    if (source != DecoderSource) {
        DecoderSource = source;
        if (source == 1) {
            KeyDecoderInit(Decoder, TerminalByteSource, nullptr);
            TerminalConfigureDecoder(Decoder);
        } else {
            KeyDecoderInit(Decoder, StdinReadByte, nullptr);
            // Key scripts are text files, and their bytes come all at once:
            // an Esc in them is the Esc key, whatever follows.
            Decoder.LineFeedIsEnter = true;
            Decoder.EscIsAlt = false;
        }
    }
    return Decoder;
}

int64_t NowMs() { return DosHost.MonotonicMs() + SkippedDelayMs; }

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

// Scrolls the text window up one line, the new bottom line blank in TextAttr.
void ScrollWindowUp() {
    PcScrollWindow(Page(), true, 1, TextAttr, uint8_t(TextWindow.Top - 1), uint8_t(TextWindow.Left - 1),
                   uint8_t(TextWindow.Bottom - 1), uint8_t(TextWindow.Right - 1));
}

}  // namespace

void ConsoleInit() {
    TextWindow = {1, 1, ScreenCols(), ScreenRows()};
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    if (col < ScreenCols() && row < ScreenRows()) TextAttr = Cell(BiosDisplayedPage(), col, row)[1];
    CheckSnow = CurrentMachine().Adapter == AdapterKind::Cga;
}

void ConsoleWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (left < 1 || top < 1 || left > right || top > bottom || right > ScreenCols() || bottom > ScreenRows())
        return;  // as the run-time does: an impossible window is ignored
    TextWindow = {left, top, right, bottom};
    ConsoleGotoXY(1, 1);
}

void ConsoleClrScr() {
    DisplayedPage page = BiosDisplayedPage();
    for (uint8_t row = uint8_t(TextWindow.Top - 1); row < TextWindow.Bottom; ++row)
        for (uint8_t col = uint8_t(TextWindow.Left - 1); col < TextWindow.Right; ++col) {
            uint8_t* c = Cell(page, col, row);
            c[0] = ' ';
            c[1] = TextAttr;
        }
    PcVideoWritten();
    SetCursor(uint8_t(TextWindow.Left - 1), uint8_t(TextWindow.Top - 1));
}

void ConsoleGotoXY(uint8_t col, uint8_t row) {
    if (col < 1 || row < 1) return;
    int x = TextWindow.Left - 1 + col - 1, y = TextWindow.Top - 1 + row - 1;
    if (x >= TextWindow.Right || y >= TextWindow.Bottom) return;
    SetCursor(uint8_t(x), uint8_t(y));
}

uint8_t ConsoleWhereX() {
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    return uint8_t(col - (TextWindow.Left - 1) + 1);
}

uint8_t ConsoleWhereY() {
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    return uint8_t(row - (TextWindow.Top - 1) + 1);
}

void ConsoleWrite(std::string_view text) {
    if (text.empty()) return;
    uint8_t col = 0, row = 0;
    GetCursor(col, row);
    uint8_t l = uint8_t(TextWindow.Left - 1), r = uint8_t(TextWindow.Right - 1);
    uint8_t t = uint8_t(TextWindow.Top - 1), b = uint8_t(TextWindow.Bottom - 1);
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
            cell[1] = TextAttr;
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
    if (!QueuedKeys.empty()) {
        uint8_t k = QueuedKeys.front();
        QueuedKeys.pop_front();
        return k;
    }
    if (PendingScan >= 0) {
        auto k = uint8_t(PendingScan);
        PendingScan = -1;
        return k;
    }
    TerminalReadingKeys();
    TerminalRefresh();
    DecodedKey key = DecodeKey(InputDecoder());
    if (key.End) {
        // Exhausted scripted input: Esc lets every dialog wind down; a
        // program that keeps asking is stopped rather than left spinning.
        if (++EndOfInputReads > 1000) RunTimeError(DosDiskReadError, "standard input");
        return 27;
    }
    EndOfInputReads = 0;
    if (key.Extended) {
        PendingScan = key.Scan;
        return 0;
    }
    return key.Code;
}

bool ConsoleKeyPressed() {
    if (!QueuedKeys.empty() || PendingScan >= 0) return true;
    TerminalRefresh();
    return KeyDecoderByteWaiting(InputDecoder());
}

void ConsoleSound(uint16_t hz) {
    ToneLog.push_back(hz);
    // One bell per beep: a run of pitches with no real pause between them
    // is one sound.
    if (!ToneOn && NowMs() - ToneOffAtMs > 100) TerminalBell();
    ToneOn = true;
}

void ConsoleNoSound() {
    ToneLog.push_back(0);
    if (ToneOn) ToneOffAtMs = NowMs();
    ToneOn = false;
}

void ConsoleDelay(uint16_t ms) {
    DelayTotal += ms;
    TerminalRefresh();
    if (FastDelay) {
        SkippedDelayMs += ms;
        return;
    }
    DosHost.SleepMs(ms);
}

void ConsoleQueueKeys(std::string_view codes) {
    for (char c : codes) QueuedKeys.push_back(uint8_t(c));
}

void ConsoleClearKeys() {
    QueuedKeys.clear();
    PendingScan = -1;
}

void ConsoleResetInput() {
    ConsoleClearKeys();
    DecoderSource = -1;
    StdinEnded = false;
    EndOfInputReads = 0;
}

std::vector<uint16_t>& ConsoleToneLog() { return ToneLog; }
uint32_t ConsoleDelayTotal() { return DelayTotal; }
void ConsoleSetFastDelay(bool fast) { FastDelay = fast; }
