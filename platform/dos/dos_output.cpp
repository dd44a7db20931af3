// Standard output: the emulated screen when it is the terminal, else the
// file or pipe it was sent to, byte for byte.
#include <cerrno>
#include <string>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/dos/dos_output.h"
#include "platform/host/host.h"
#include "platform/machine/bios.h"
#include "platform/terminal/mirror.h"

namespace {
struct OutputState {
    int StdoutConsole = -1;  // -1: decided by what fd 1 is
};
OutputState Output;
}

bool DosStdoutIsConsole() {
    if (Output.StdoutConsole >= 0) return Output.StdoutConsole != 0;
    // Without the terminal mirror nothing would show the emulated screen, so
    // the bytes then go to the terminal as they are.
    return DosHost.IsTerminal(1) == 1 && TerminalActive();
}

void DosSetStdoutConsole(bool console) { Output.StdoutConsole = console ? 1 : 0; }

void DosStdoutPlainLines() {
    if (!DosStdoutIsConsole()) return;
    TerminalStop();
    Output.StdoutConsole = 0;
}

uint16_t DosWriteStdout(std::string_view bytes) {
    if (DosStdoutIsConsole()) {
        for (char c : bytes) BiosTeletype(uint8_t(c));
        return DosOk;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t n = DosHost.Write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0) return DosErrorFromErrno(errno, true);
        if (n == 0) return DosDiskWriteError;
        done += size_t(n);
    }
    return DosOk;
}

uint16_t DosWriteLineStdout(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return DosWriteStdout(line);
}

// Whether a line for the operator shows on the screen (dos_hints.h): beside
// the question of where standard output goes, as both ask the mirror.
bool DosScreenShowsMessages() { return TerminalActive() && DosHost.IsTerminal(2) == 1; }

void DosTellLine(std::string_view line) {
    if (!DosScreenShowsMessages()) WriteStandardError(std::string(line) + "\n");
}
