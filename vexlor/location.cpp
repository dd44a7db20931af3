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
#include "platform/sharing/stop_note.h"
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

void LockIndexFolder(std::string_view dosName) {
    bool held = false;
    std::string folder;
    // A folder that is not there locks nothing; opening the index in it fails.
    if (DosLockFolder(DosFolderOfName(dosName), held, folder) == DosOk && held)
        DosBoardInUse("the message folder " + folder, folder);
}

}  // namespace

void LockBoard() { DosTakeBoardLock(); }

std::string HostPathOf(std::string_view dosName) {
    if (dosName.empty()) return DosCurrentFolder();
    std::string host;
    bool exists = false;
    if (DosResolveName(dosName, host, exists) == DosOk && exists) return DosFullPath(host);
    return {};
}

namespace {

// Where a folder named by the board lies on this machine, for a message.
std::string HostFolderText(std::string_view dosFolder) {
    std::string host = HostPathOf(dosFolder);
    if (!host.empty()) return host;
    std::string drive = DosDriveFolderText(dosFolder);
    if (!drive.empty()) return "which does not exist: " + drive;
    return "which does not exist as seen from " + DosCurrentFolder();
}

}  // namespace

std::string RightsClause(uint16_t code, std::string_view hostPath) {
    if (code != DosAccessDenied || hostPath.empty() || !DosRefusal().empty()) return {};
    std::string rights = DosRightsText(hostPath);
    return rights.empty() ? rights : "; " + rights;
}

namespace {

// Which of the board's files named the message folder.
std::string DirectorySource() {
    return CorvaneCfgDirectory().empty() ? std::string("line 14 of ") + ConfigBbsName : CorvaneCfgName;
}

}  // namespace

void HintNoConfiguration() {
    SetAbortHint("Vexlor: neither CORVANE.CFG nor CONFIG.BBS in " + DosCurrentFolder() +
                 " names the message folder. Run vexlor in the board's folder.");
}

void HintIndexNotOpened(uint16_t code) {
    const std::string& folder = Deletion.MessagePath;
    std::string drive = DosDriveHint(folder);
    if (!drive.empty()) {
        SetAbortHint("Vexlor: " + drive + ".");
        return;
    }
    // The folder is joined to the file name as it stands: "MSGS" names
    // MSGSMESSAGES.PTR beside the folder, not the index in it.
    if (folder.find_last_of("\\/:") != folder.size() - 1) {
        std::string meant = folder + "\\" + IndexName;
        std::string host = HostPathOf(meant);
        if (!host.empty()) {
            SetAbortHint("Vexlor: the message folder " + folder + " has no \\ at its end, so the run looked for " +
                         folder + IndexName + "; " + meant + " is there (" + host + "): add the \\ in " +
                         DirectorySource() + ".");
            return;
        }
    }
    std::string where = " in the message folder " + folder + " (" + HostFolderText(folder) + ")";
    std::string there = DosWhatIsThere(folder + IndexName, code);
    std::string rights = RightsClause(code, HostPathOf(Deletion.IndexTarget));
    SetAbortHint(there.empty() ? "Vexlor: no " + std::string(IndexName) + where + rights + "."
                               : "Vexlor: " + std::string(IndexName) + where + " " + there + rights + ".");
}

namespace {

// The message folder that the board's configuration names is used only
// when it is the board folder owner's or this run's user's: a name in a
// file that others may write must not send the run to another board.
void RequireMessageFolderOfTheBoard(std::string_view index) {
    std::string folder = DosFolderOfName(index);
    uint16_t code = DosFolderOfTheBoard(folder, "the message folder");
    if (code != DosOk) RunTimeError(code, folder);
}

}  // namespace

void FindIndexTarget(bool lock) {
    std::string index = Deletion.MessagePath + IndexName;
    RequireMessageFolderOfTheBoard(index);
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
        Deletion.WorkFolder = DosFolderOfName(target);
        if (lock) LockIndexFolder(target);
    }
}

void OpenMessageBase() {
    // What a run has done so far starts here: a process may run the steps
    // more than once (the pass's counters as pass 1 begins, below).
    Deletion.BadDatesLogged.clear();
    Deletion.ReportWritten = false;
    ReportsClose(Deletion.Replacement.Reports);
    Deletion.Replacement = ReplacementState{};
    Deletion.MessagePath = MessageDirectory();
    if (Deletion.MessagePath.empty()) {
        HintNoConfiguration();
        WriteErrorLogAndAbort("Couldn't find your configuration file!");
    }
    std::string index = Deletion.MessagePath + IndexName;
    FindIndexTarget(true);
    if (uint16_t opened = RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize); opened != DosOk) {
        HintIndexNotOpened(opened);
        WriteErrorLogAndAbort("Couldn't open " + index);
    }
    // A run stopped by a signal from here on says which index stands.
    DosStopNoteWatch(Deletion.IndexTarget, "Vexlor: stopped: " + Deletion.IndexTarget +
                                               " is as the board left it, without this run's marks; "
                                               "no work file is left behind.");
    BeginPassCounts(AgeSteps, 0);
    WitnessIndex();
    std::string work = Deletion.WorkFolder + AgeWorkName;
    uint16_t created = CreateWorkFile(AgeWorkName);
    if (created != DosOk) {
        SetAbortHint("Vexlor: " + std::string(AgeWorkName) + " cannot be made in " + HostFolderText(Deletion.WorkFolder) +
                     ": " + RunTimeErrorText(created) + RightsClause(created, HostPathOf(Deletion.WorkFolder)) + ".");
        WriteErrorLogAndAbort("Couldn't open " + work);
    }
}
