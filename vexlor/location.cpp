// Where the message base lies: the board's own configuration names the
// message directory; the index is opened there and the first work file
// created beside it.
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
std::string FolderOf(std::string_view name) {
    size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
}

void LockIndexFolder(std::string_view dosName) {
    bool held = false;
    std::string folder;
    // A folder that is not there locks nothing; opening the index in it fails.
    if (DosLockFolder(FolderOf(dosName), held, folder) == DosOk && held)
        DosBoardInUse("the message folder " + folder);
}

}  // namespace

void LockBoard() { DosTakeBoardLock(); }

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
        Deletion.WorkFolder = FolderOf(target);
        if (lock) LockIndexFolder(target);
    }
}

void OpenMessageBase() {
    Deletion.MessagePath = MessageDirectory();
    if (Deletion.MessagePath.empty()) WriteErrorLog("Couldn't find your configuration file!", 5);
    std::string index = Deletion.MessagePath + IndexName;
    FindIndexTarget(true);
    if (RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize) != DosOk) WriteErrorLog("Couldn't open " + index, 5);
    GuardIndex();
    std::string work = Deletion.WorkFolder + AgeWorkName;
    if (CreateWorkFile(AgeWorkName) != DosOk) WriteErrorLog("Couldn't open " + work, 5);
}
