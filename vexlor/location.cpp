// Where the message base lies: the board's own configuration names the
// message directory; the index is opened there and the first work file
// created beside it.
#include "vexlor/vexlor.h"

std::string MessagePath;
RecordFile IndexFile;
RecordFile WorkFile;

namespace {

constexpr const char* CorvaneCfgName = "CORVANE.CFG";
constexpr uint16_t CorvaneCfgRecordSize = 1301;
constexpr size_t CorvaneCfgPathOffset = 250;
constexpr const char* ConfigBbsName = "CONFIG.BBS";
constexpr int ConfigBbsPathLine = 14;
constexpr size_t ConfigBbsLineMax = 40;
constexpr size_t DirectoryMax = 20;

}  // namespace

std::string CorvaneCfgDirectory() {
    RecordFile file;
    if (RecordOpenRead(file, CorvaneCfgName, CorvaneCfgRecordSize) != DosOk) return {};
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
    if (TextOpenRead(file, ConfigBbsName) != DosOk) return {};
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

void OpenMessageBase() {
    MessagePath = MessageDirectory();
    if (MessagePath.empty()) WriteErrorLog("Couldn't find your configuration file!", 5);
    std::string index = MessagePath + IndexName;
    if (RecordOpenRead(IndexFile, index, IndexRecordSize) != DosOk) WriteErrorLog("Couldn't open " + index, 5);
    std::string work = MessagePath + AgeWorkName;
    if (RecordCreate(WorkFile, work, IndexRecordSize) != DosOk) WriteErrorLog("Couldn't open " + work, 5);
}
