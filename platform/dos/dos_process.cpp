// What DOS hands every program: the start, the command line, the
// environment, the date and the clock.
#include "platform/dos/dos_process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_output.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/terminal/mirror.h"

namespace {
// What the unit keeps across calls: the command line's words, and the date
// a test fixes in place of the clock's.
struct ProcessState {
    std::vector<std::string> Params;
    bool DateFixed = false;
    DosDate FixedDate{};
};
ProcessState Process;
}  // namespace

// ---------------------------------------------------------------------------
// Program start.

namespace {

// A program started with standard input, output or error closed (from a
// careless scheduler, say) would hand that number to the next file it
// opens, and the run-time error report would land in a work file. Each
// closed one is opened on /dev/null first; open gives the lowest free
// number, so they are filled in order.
void OpenClosedStandardHandles() {
    for (int handle = 0; handle <= 2; ++handle) {
        FileIdentity st;
        if (DosHost.StatHandle(handle, &st) == 0 || errno != EBADF) continue;
        int fd = DosHost.Open("/dev/null", O_RDWR | O_NOCTTY, 0);
        if (fd >= 0 && fd != handle) DosHost.Close(fd);
    }
}

// Before the terminal is taken, standard output is the file or pipe it
// names, so the text goes there as it stands.
void AnswerAbout(const ProgramAbout& about) {
    std::string first = DosParamStr(1);
    std::string_view text = first == "--help" ? about.Help : first == "--version" ? about.Version : "";
    if (text.empty()) return;
    DosCheck(DosWriteStdout(text), "standard output");
    DosExit(0);
}

}  // namespace

void DosStart(int argc, char** argv, const ProgramAbout* about) {
    OpenClosedStandardHandles();
    // A closed pipe on standard output and a file-size limit (ulimit -f) are
    // write errors the program reports, not a silent death.
    DosHost.SignalIgnore(SIGPIPE);
    DosHost.SignalIgnore(SIGXFSZ);
    DosSetCommandLine(argc, argv);
    if (about != nullptr) AnswerAbout(*about);
    PcReset(HostProfile);  // also gives the heap its default size
    TerminalStart();
}

// ---------------------------------------------------------------------------
// The command line: one tail, split at blanks.


void DosSetCommandLine(int argc, char** argv) {
    // DOS hands a program one command tail and splits it at blanks, so an
    // argument with a blank in it counts as two parameters.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    Process.Params.clear();
    std::string word;
    for (char c : tail) {
        if (uint8_t(c) <= ' ') {
            if (!word.empty()) Process.Params.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) Process.Params.push_back(word);
}

int DosParamCount() { return int(Process.Params.size()); }

std::string DosParamStr(int index) {
    if (index < 1 || index > int(Process.Params.size())) return {};
    return Process.Params[size_t(index - 1)];
}

// ---------------------------------------------------------------------------
// The environment.

std::string DosGetEnv(std::string_view name) {
    const char* value = DosHost.GetEnv(std::string(name).c_str());
    return value ? std::string(value) : std::string();
}

// ---------------------------------------------------------------------------
// The date in local time, a monotonic clock and a sleep.


DosDate DosGetDate() {
    if (Process.DateFixed) return Process.FixedDate;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    DosDate date{};
    date.Year = uint16_t(local.tm_year + 1900);
    date.Month = uint8_t(local.tm_mon + 1);
    date.Day = uint8_t(local.tm_mday);
    date.DayOfWeek = uint8_t(local.tm_wday);
    return date;
}

void DosSetDateForTests(const DosDate* date) {
    Process.DateFixed = date != nullptr;
    if (date) Process.FixedDate = *date;
}

int64_t DosClockMs() { return DosHost.MonotonicMs(); }
void DosSleepMs(uint32_t ms) { DosHost.SleepMs(ms); }
