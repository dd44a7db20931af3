// The key decoder: turns the bytes a terminal (or a key script) sends into
// key codes as DOS gives them, one character code, or 0 and a scan code for
// a key without one. It reads through a byte source that can wait with a
// time limit, so the decoder itself never looks at a clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a byte source returns besides a byte.
constexpr int KeyNoByte = -1;       // nothing came within the time limit
constexpr int KeyEndOfInput = -2;   // no byte will ever come
// Returns one byte (0-255), KeyNoByte or KeyEndOfInput; timeoutMs < 0 waits
// as long as it takes.
using KeyByteReader = int (*)(void* context, int timeoutMs);

// Character codes of the control keys the programs act on.
enum : uint8_t {
    KeyBackspace = 8,
    KeyEnter = 13,
    KeyEsc = 27,
    KeyCtrlBackspace = 127,
};

// How long a lone Esc waits for the rest of a key, unless ESCDELAY says
// otherwise: over ssh or a slow link the bytes of one key can come apart,
// and a late byte would turn the key into Esc, which leaves a form or the
// program. Long enough for that, short enough not to feel slow.
constexpr int DefaultEscWaitMs = 200;
// ESCDELAY's value in milliseconds as terminal programs read it: a whole
// number from 0 up; anything else (or none) gives the default.
int EscWaitFromEnvironment(const char* value);

// Scan codes of the keys without a character code.
// ScanNoCode stands for a key the PC had no code for (Ctrl+Alt+Up, say): it
// arrives as 0 and 0, a key that every reader refuses as unknown.
enum : uint8_t {
    ScanNoCode = 0,
    ScanAltBackspace = 14, ScanShiftTab = 15, ScanAltEnter = 28,
    ScanF1 = 59, ScanF10 = 68,
    ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77,
    ScanEnd = 79, ScanDown = 80, ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
    ScanShiftF1 = 84, ScanCtrlF1 = 94, ScanAltF1 = 104,
    ScanCtrlLeft = 115, ScanCtrlRight = 116, ScanCtrlEnd = 117, ScanCtrlPgDn = 118,
    ScanCtrlHome = 119, ScanCtrlPgUp = 132,
    ScanF11 = 133, ScanF12 = 134, ScanShiftF11 = 135, ScanShiftF12 = 136,
    ScanCtrlF11 = 137, ScanCtrlF12 = 138, ScanAltF11 = 139, ScanAltF12 = 140,
    ScanCtrlUp = 141, ScanCtrlDown = 145, ScanCtrlIns = 146, ScanCtrlDel = 147,
    ScanAltHome = 151, ScanAltUp = 152, ScanAltPgUp = 153, ScanAltLeft = 155, ScanAltRight = 157,
    ScanAltEnd = 159, ScanAltDown = 160, ScanAltPgDn = 161, ScanAltIns = 162, ScanAltDel = 163,
    ScanAltTab = 165,
};

// A byte sequence (after its leading Esc) that stands for a key with a scan code.
struct KeySequence {
    std::string Bytes;
    uint8_t Scan;
};

struct KeyDecoder {
    KeyByteReader Read = nullptr;
    void* Context = nullptr;
    std::vector<KeySequence> Sequences;  // the terminal's own (terminfo), tried first
    bool BackspaceIsDel = true;   // the plain Backspace key sends DEL, Ctrl+Backspace ^H
    int EraseByte = -1;           // the terminal's erase character (8 or 127): Backspace too
    bool Utf8 = false;            // multi-byte characters become code page 437 codes
    bool LineFeedIsEnter = false; // key scripts: LF (or CR LF) is Enter
    bool EscIsAlt = true;         // Esc and a character or control byte sent together are Alt and that key
    int EscTimeoutMs = DefaultEscWaitMs;  // a lone Esc is Esc after this pause
    int SequenceTimeoutMs = DefaultEscWaitMs;  // a sequence that stops this long is dropped
    int Pending = -1;             // a byte read ahead, handed out next
    bool LastWasCr = false;
};

struct DecodedKey {
    bool End;       // the input has ended
    bool Extended;  // Code is 0 and Scan follows
    uint8_t Code;
    uint8_t Scan;
};

void KeyDecoderInit(KeyDecoder& decoder, KeyByteReader read, void* context);
void KeyDecoderAddSequence(KeyDecoder& decoder, std::string_view bytesAfterEsc, uint8_t scan);
// The sequences every terminal of the xterm family sends, after the Esc.
const std::vector<KeySequence>& CommonKeySequences();

// Reads bytes until they make one key. A key sequence the PC had no code
// for gives 0 and ScanNoCode; what is no key (a broken or overlong
// sequence, a mouse report, paste marks) is swallowed whole.
DecodedKey DecodeKey(KeyDecoder& decoder);
// True when a byte is waiting (it is kept for the next DecodeKey).
bool KeyDecoderByteWaiting(KeyDecoder& decoder);
