// Standard input and console keys: DOS line input with echo when standard
// input is the terminal, else the bytes of the file or pipe.
#include <string>

#include "platform/charset/ascii.h"
#include "platform/console/console.h"
#include "platform/dos/dos_errors.h"
#include "platform/console/console_input.h"
#include "platform/dos/dos_text.h"
#include "platform/host/host.h"
#include "platform/machine/bios.h"
#include "platform/terminal/input.h"
#include "platform/terminal/mirror.h"
#include "platform/terminal/signals.h"

namespace {

constexpr size_t ConsoleLineMax = 127;  // as DOS buffered input allows
constexpr int EndOfInput = -1;

void Echo(std::string_view text) {
    for (char c : text) BiosTeletype(uint8_t(c));
}

// Reads one line from the console keys with echo, as a Linux terminal reads
// a line: its end-of-file character ends the input at the start of a line
// (and hands over the line typed so far elsewhere),
// its interrupt character ends the program by SIGINT (the shell then sees
// 130), its suspend character stops the program like the terminal would,
// and its kill character clears the line. DOS read Ctrl-Z as the end of the
// input; on Linux that key suspends, and an answer read as "no answer" could
// cost a board its messages. False at the end of the input.
bool ReadConsoleLine() {
    Console.Line.clear();
    Console.LinePos = 0;
    const TerminalLineChars keys = TerminalLineCharacters();
    for (;;) {
        uint8_t key = ConsoleReadKey();
        if (key == 0) {
            ConsoleReadKey();  // a key without a character types nothing
            continue;
        }
        if (key == '\r') {
            Echo("\r\n");
            Console.Line += "\r\n";
            return true;
        }
        if (key == 8 || key == 127) {  // Ctrl+Backspace too: no key types a DEL into a line
            if (!Console.Line.empty()) {
                Console.Line.pop_back();
                Echo("\b \b");
            }
            continue;
        }
        if (key == keys.EndOfInput) {
            // As on the terminal: within a line it hands the line over as
            // it stands, at its start it ends the input.
            return !Console.Line.empty();
        }
        if (key == keys.Interrupt) {
            Echo("^C\r\n");
            TerminalRefresh();
            TerminalInterrupt();
            continue;  // SIGINT is ignored: the key does nothing, as on the terminal
        }
        if (key == keys.Suspend) {
            TerminalSuspend();
            continue;
        }
        if (key == keys.Kill) {
            while (!Console.Line.empty()) {
                Console.Line.pop_back();
                Echo("\b \b");
            }
            continue;
        }
        if (key < ' ') continue;
        if (Console.Line.size() >= ConsoleLineMax) {
            BiosTeletype(7);
            continue;
        }
        Console.Line += char(key);
        BiosTeletype(key);
    }
}

int NextInputByte() {
    if (!DosStdinIsConsole()) {
        uint8_t b = 0;
        int64_t n = DosHost.Read(0, &b, 1);
        return n == 1 ? int(b) : EndOfInput;
    }
    if (Console.LinePos >= Console.Line.size() && !ReadConsoleLine()) return EndOfInput;
    return uint8_t(Console.Line[Console.LinePos++]);
}

bool IsBlankOrLineEnd(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsEnd(int c) { return c == EndOfInput || c == 26; }

}  // namespace

bool DosStdinIsConsole() {
    if (Console.StdinConsole >= 0) return Console.StdinConsole != 0;
    return DosHost.IsTerminal(0) == 1 && TerminalActive();
}

void DosSetStdinConsole(bool console) {
    Console.StdinConsole = console ? 1 : 0;
    Console.Line.clear();
    Console.LinePos = 0;
}

int DosReadStdinByte() { return NextInputByte(); }

uint16_t DosReadInteger(int32_t& value, IntegerReadInfo* info) {
    IntegerReadInfo ignored;
    if (info == nullptr) info = &ignored;
    *info = IntegerReadInfo{};
    value = 0;
    int c = NextInputByte();
    while (IsBlankOrLineEnd(c)) c = NextInputByte();
    if (IsEnd(c)) {
        info->EndedBeforeDigit = true;
        return DosOk;
    }
    std::string token;
    bool tooLong = false;
    while (!IsEnd(c) && !IsBlankOrLineEnd(c)) {
        if (token.size() < 255) token += char(c);
        else tooLong = true;
        c = NextInputByte();
    }
    // The rest of the line goes unread.
    while (!IsEnd(c) && c != '\n') c = NextInputByte();
    int32_t v = 0;
    bool tooLarge = false;
    if (tooLong || !DosTextToInteger(token, v, tooLarge)) {
        size_t sign = token[0] == '+' || token[0] == '-' ? 1 : 0;
        info->TooLarge = tooLarge || (tooLong && token.find_first_not_of("0123456789", sign) == std::string::npos);
        return DosInvalidNumericFormat;
    }
    value = v;
    return DosOk;
}

uint8_t DosReadKeyNoEcho() { return ConsoleReadKey(); }
