// The message folder from the contents of "CORVANE.CFG" and "CONFIG.BBS":
// the folder is the length-prefixed text at CorvaneCfgPathOffset of CORVANE.CFG's
// first record when that is not empty, else line 14 of CONFIG.BBS, at most
// 20 characters either way. The expected text is worked out here anew.
#include "common/board_files.h"
#include "tests/fuzz/fuzz_support.h"
#include "vexlor/vexlor.h"

namespace {


// Line 14 as a DOS text read gives it: lines end at LF, a CR right before
// the end of a line is dropped, character 26 ends the file, and only the
// first 40 characters of a line are kept.
std::string LineFourteen(const std::string& text) {
    size_t at = 0;
    std::string line;
    bool ended = false;
    for (int n = 1; n <= 14; ++n) {
        line.clear();
        while (!ended && at < text.size()) {
            char c = text[at];
            if (c == 26) {
                ended = true;
                break;
            }
            ++at;
            if (c == '\n') break;
            line += c;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 40) line.resize(40);
    }
    return line.substr(0, 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnterScratchFolder();
    fuzz::Input in{data, size, 0};
    uint8_t which = fuzz::TakeByte(in);
    bool haveCorvane = which & 1, haveConfig = which & 2;
    // CORVANE.CFG: the input's first part from the folder's offset on, in a whole
    // record (a shorter file is a run-time error, not a lookup result).
    size_t split = fuzz::TakeByte(in);
    std::string corvane(CorvaneCfgRecordSize + (which & 4 ? 17 : 0), '\x11');
    for (size_t i = 0; i < split && !fuzz::InputEmpty(in); ++i) corvane[CorvaneCfgPathOffset + i % (CorvaneCfgRecordSize - CorvaneCfgPathOffset)] = char(fuzz::TakeByte(in));
    std::string config(reinterpret_cast<const char*>(data + in.At), size - in.At);

    unlink("CORVANE.CFG");
    unlink("CONFIG.BBS");
    if (haveCorvane) fuzz::PutFile("CORVANE.CFG", corvane.data(), corvane.size());
    if (haveConfig) fuzz::PutFile("CONFIG.BBS", config.data(), config.size());

    std::string want;
    if (haveCorvane) {
        size_t length = uint8_t(corvane[CorvaneCfgPathOffset]);
        want = corvane.substr(CorvaneCfgPathOffset + 1, length > 20 ? 20 : length);
    }
    if (want.empty() && haveConfig) want = LineFourteen(config);

    std::string got = MessageDirectory();
    FUZZ_CHECK(got.size() <= 20, "a message folder longer than 20 characters");
    FUZZ_CHECK(got == want, "another folder than the configuration names");
    return 0;
}
