// Where the message base lies: the board's own configuration names the
// message directory; the index is opened there and the first work file
// created beside it.
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_text.h"
#include "platform/sharing/witness.h"
#include "platform/sharing/board_sharing.h"
#include "vexlor/replace.h"
#include "vexlor/vexlor.h"

namespace {

constexpr const char* ConfigBbsName = "CONFIG.BBS";
constexpr int ConfigBbsPathLine = 14;
constexpr size_t ConfigBbsLineMax = 40;
constexpr size_t DirectoryMax = 20;

}  // namespace

std::string CorvaneCfgDirectory() {
    RecordFile file;
    if (RecordOpenRead(file, CorvaneCfgName, CorvaneCfgRecordSize) != DosOk) {
        // A refused link is no missing file: its text would name the folder.
        if (DosRefusedLink()) DosRefusedLinkError(CorvaneCfgName);
        return {};
    }
    uint8_t record[CorvaneCfgRecordSize];
    DosCheck(RecordRead(file, record, 1, nullptr), CorvaneCfgName);
    size_t length = record[CorvaneCfgPathOffset];
    if (length > DirectoryMax) length = DirectoryMax;
    std::string directory(reinterpret_cast<const char*>(record + CorvaneCfgPathOffset + 1), length);
    DosCheck(RecordClose(file), CorvaneCfgName);
    return directory;
}

std::string ConfigBbsDirectory() {
    TextFile file;
    if (TextOpenRead(file, ConfigBbsName) != DosOk) {
        if (DosRefusedLink()) DosRefusedLinkError(ConfigBbsName);
        return {};
    }
    std::string line;
    for (int n = 1; n <= ConfigBbsPathLine; ++n) DosCheck(TextReadLine(file, line, ConfigBbsLineMax), ConfigBbsName);
    DosCheck(TextClose(file), ConfigBbsName);
    if (line.size() > DirectoryMax) line.resize(DirectoryMax);
    return line;
}

// Each source gives at most DirectoryMax characters.
std::string MessageDirectory() {
    std::string directory = CorvaneCfgDirectory();
    if (directory.empty()) directory = ConfigBbsDirectory();
    return directory;
}

namespace {

// The folder part of a DOS file name, with its separator ("" for the current folder).
std::string DosFolderPart(std::string_view name) {
    size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
}

void LockIndexFolder(std::string_view dosName) {
    bool held = false;
    std::string folder;
    // A folder that is not there locks nothing; opening the index in it fails.
    if (DosLockFolder(DosFolderPart(dosName), held, folder) == DosOk && held)
        DosBoardInUse("the message folder " + folder, folder);
}

}  // namespace

void LockBoard() { DosTakeBoardLock(); }

namespace {

// Where a folder named by the board lies on this machine, for a message.
std::string HostFolderText(std::string_view dosFolder) {
    if (dosFolder.empty()) return DosCurrentFolder();
    std::string host;
    bool exists = false;
    if (DosResolveName(dosFolder, host, exists) == DosOk && exists) return DosFullPath(host);
    return "which does not exist as seen from " + DosCurrentFolder();
}

void HintNotOpened(std::string_view dosFolder, std::string_view file) {
    std::string drive = DosDriveHint(dosFolder);
    if (!drive.empty()) {
        SetAbortHint("Vexlor: " + drive + ".");
        return;
    }
    SetAbortHint("Vexlor: no " + std::string(file) + " in the message folder " + std::string(dosFolder) + " (" +
                 HostFolderText(dosFolder) + ").");
}

}  // namespace

void FindIndexTarget(bool lock) {
    std::string index = Deletion.MessagePath + IndexName;
    if (lock) LockIndexFolder(index);
    // A symbolic MESSAGES.PTR is replaced where it leads, so that the link
    // stays and the board, reading through it, sees the run; the work files
    // go beside that file. Only a link that the link rule lets be followed
    // is: a link that another user laid must not pick the file a run as
    // root rewrites.
    Deletion.IndexTarget = index;
    Deletion.WorkFolder = Deletion.MessagePath;
    std::string target;
    bool isLink = false, sameOwner = true;
    if (DosLinkTarget(index, target, isLink, sameOwner) == DosOk && isLink) {
        if (!sameOwner) RunTimeError(DosAccessDenied, index + ": a link to a file of another owner");
        Deletion.IndexTarget = target;
        Deletion.WorkFolder = DosFolderPart(target);
        if (lock) LockIndexFolder(target);
    }
}

void OpenMessageBase() {
    // What a run has done so far starts here: a process may run the steps more than once.
    Deletion.DeletedCount = 0;
    Deletion.BadDatesLogged = 0;
    Deletion.ReportWritten = false;
    ReportsClose(Deletion.Replacement.Reports);
    Deletion.Replacement = ReplacementState{};
    Deletion.MessagePath = MessageDirectory();
    if (Deletion.MessagePath.empty()) {
        SetAbortHint("Vexlor: neither CORVANE.CFG nor CONFIG.BBS in " + DosCurrentFolder() +
                     " names the message folder. Run vexlor in the board's folder.");
        WriteErrorLogAndAbort("Couldn't find your configuration file!");
    }
    std::string index = Deletion.MessagePath + IndexName;
    FindIndexTarget(true);
    if (RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize) != DosOk) {
        HintNotOpened(Deletion.MessagePath, IndexName);
        WriteErrorLogAndAbort("Couldn't open " + index);
    }
    Deletion.Replacement.DeletedAtPassStart = 0;
    WitnessIndex();
    std::string work = Deletion.WorkFolder + AgeWorkName;
    uint16_t created = CreateWorkFile(AgeWorkName);
    if (created != DosOk) {
        SetAbortHint("Vexlor: " + std::string(AgeWorkName) + " cannot be made in " + HostFolderText(Deletion.WorkFolder) +
                     ": " + RunTimeErrorText(created) + ".");
        WriteErrorLogAndAbort("Couldn't open " + work);
    }
}
