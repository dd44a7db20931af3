// Run-time errors and the way out of a program: the report of a failed
// file service, the lines told at exit and the refusals of the link rule.
#include "platform/dos/dos_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/charset/ascii.h"
#include "platform/cleanup/cleanup.h"
#include "platform/host/failure_cleanup.h"
#include "platform/host/host.h"

uint16_t DosErrorFromErrno(int error, bool writing) {
    switch (error) {
        case ENOENT: return DosFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG: return DosPathNotFound;
        case EMFILE:
        case ENFILE: return DosTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
        case EEXIST: return DosAccessDenied;
        case EXDEV: return DosNotSameDevice;
        case ENXIO:   // a FIFO without a reader, a device that is not there
        case ENODEV: return DosAccessDenied;
        case EBADF: return DosFileNotOpen;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return DosDiskWriteError;
        default: return writing ? DosDiskWriteError : DosDiskReadError;
    }
}

// ---------------------------------------------------------------------------
// Run-time errors and exit

const char* RunTimeErrorText(uint16_t code) {
    switch (code) {
        case DosFileNotFound: return "file not found";
        case DosPathNotFound: return "path not found";
        case DosTooManyOpenFiles: return "too many open files";
        case DosAccessDenied: return "file access denied";
        case DosNotSameDevice: return "not same device";
        case DosDiskReadError: return "disk read error";
        case DosDiskWriteError: return "disk write error";
        case DosFileNotOpen: return "file not open";
        case DosFileNotOpenForInput: return "file not open for input";
        case DosFileNotOpenForOutput: return "file not open for output";
        case DosInvalidNumericFormat: return "invalid numeric format";
        case DosHeapOverflow: return "heap overflow";
        default: return "unknown error";
    }
}

namespace {
// What the unit keeps across calls: the lines told at the exit, and why the
// last name was refused (a link the link rule refused, or the rights).
struct ErrorsState {
    std::vector<std::string> ExitLines;
    std::string Refusal;
    bool RefusalIsLink = false;
};
ErrorsState Errors;
}  // namespace
void DosTellAtExit(std::string_view line) {
    for (const std::string& told : Errors.ExitLines)
        if (told == line) return;
    Errors.ExitLines.emplace_back(line);
}

const std::string& DosRefusal() { return Errors.Refusal; }
bool DosRefusedLink() { return Errors.RefusalIsLink && !Errors.Refusal.empty(); }

void DosClearRefusal() {
    Errors.Refusal.clear();
    Errors.RefusalIsLink = false;
}

uint16_t DosRefuse(std::string_view why, bool link) {
    Errors.Refusal = std::string(why);
    Errors.RefusalIsLink = link;
    return DosAccessDenied;
}

void DosExit(uint8_t code) {
    // A program that fails leaves no incomplete file of its own behind.
    if (code != 0) DosFailureCleanup();
    CleanupRunExit();  // the terminal comes back
    std::fflush(stdout);
    for (const std::string& line : Errors.ExitLines) WriteStandardError(ShownName(line) + "\n");
    Errors.ExitLines.clear();
    std::fflush(stderr);
    std::exit(code);
}

std::string ShownName(std::string_view name) {
    // A name can come from a board's files; control bytes are shown as
    // \xNN so that they never reach a terminal as commands.
    std::string shown;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            static const char hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        } else {
            shown += char(c);
        }
    }
    return shown;
}

void WriteStandardError(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        int64_t n = DosHost.Write(2, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

void RunTimeError(uint16_t code, std::string_view what) {
    // The terminal comes back first, so that the report stays readable.
    CleanupRunExit();  // the terminal comes back
    std::string line = "Runtime error " + std::to_string(code) + ": " + RunTimeErrorText(code);
    std::string named(what);
    // A refusal by the link rule says why.
    if (code == DosAccessDenied && !Errors.Refusal.empty()) named += (named.empty() ? "" : ": ") + Errors.Refusal;
    if (!named.empty()) line += " (" + ShownName(named) + ")";
    line += "\n";
    // A name on a drive that no VEXLOR_DRIVE_X maps: say which to set.
    if (std::string drive = DosDriveHint(what); !drive.empty()) line += drive + "\n";
    WriteStandardError(line);
    DosExit(uint8_t(code));
}

void DosRefusedLinkError(std::string_view what) { RunTimeError(DosAccessDenied, what); }

void DosCheck(uint16_t code, std::string_view what) {
    if (code != DosOk) RunTimeError(code, what);
}

void DosExitWithMessage(uint8_t code, std::string_view line) {
    // The terminal comes back first, so that the line stays readable.
    CleanupRunExit();  // the terminal comes back
    WriteStandardError(std::string(line) + "\n");
    DosExit(code);
}

std::string DosDriveVariable(std::string_view dosName) {
    if (dosName.size() < 2 || dosName[1] != ':') return {};
    char drive = AsciiUpper(dosName[0]);
    if (drive < 'A' || drive > 'Z') return {};
    return std::string("VEXLOR_DRIVE_") + drive;
}

std::string DosDriveHint(std::string_view dosName) {
    std::string variable = DosDriveVariable(dosName);
    if (variable.empty()) return {};
    char drive = variable.back();
    const char* root = DosHost.GetEnv(variable.c_str());
    if (root != nullptr && *root != 0) return {};
    return "Drive " + std::string(1, drive) + ": is not mapped: set " + variable + " to the folder that stands for " +
           std::string(1, drive) + ":\\ (for example " + variable + "=$HOME/dosbox/" +
           std::string(1, AsciiLower(drive)) + ")";
}
