// A board in a fresh current folder, an emulated PC and a fixed date, for
// driving the steps of the deletion run in-process.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/vexlor_startup/startup_fixture.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"
#include "tests/support/child.h"

// One index record as a test describes it. Every byte that is not named is
// filled with a pattern of its own, so that a changed byte shows.
struct Msg {
    uint16_t Area = 1;
    std::string Date = "15 Mar 90";
    uint8_t Private = 0;
    uint8_t Deleted = 0;
    uint8_t Attributes = 0;
    uint16_t Receipt = 1;
};

// The whole-run board: old, surplus, repaired, kept, bad and unknown-area
// records in two areas.
inline const std::vector<Msg> MixedMessages = {
    {1, "01 Jan 90"},                 // 1: too old, pass 1
    {1, "06 Jul 90"},                 // 2: live, first surplus
    {1, "Jun 90"},                    // 3: repaired, second surplus
    {2, "05 Jul 90"},                 // 4: live in area 2
    {1, "07 Jul 90", 0, 0, KeepBit},  // 5: kept, counts as live
    {1, "5 Jul 90"},                  // 6: repaired, stays
    {1, "garbage"},                   // 7: bad date
    {0, "garbage"},                   // 8: no area: passes through
};

inline std::string MakeRecord(const Msg& m, uint32_t seed = 0) {
    std::string r(IndexRecordSize, '\0');
    for (size_t i = 0; i < r.size(); ++i) r[i] = char((i * 7 + seed * 13 + 5) & 0xFF);
    size_t n = m.Date.size() > 20 ? 20 : m.Date.size();
    r[DateTextOffset] = char(n);
    std::memcpy(&r[DateTextOffset + 1], m.Date.data(), n);
    r[AreaNumberOffset] = char(m.Area & 0xFF);
    r[AreaNumberOffset + 1] = char(m.Area >> 8);
    r[IsPrivateOffset] = char(m.Private);
    r[IsDeletedOffset] = char(m.Deleted);
    r[AttributeBitsOffset] = char(m.Attributes);
    r[ReceiptWordOffset] = char(m.Receipt & 0xFF);
    r[ReceiptWordOffset + 1] = char(m.Receipt >> 8);
    return r;
}

inline std::string MakeIndex(const std::vector<Msg>& msgs) {
    std::string bytes;
    for (size_t i = 0; i < msgs.size(); ++i) bytes += MakeRecord(msgs[i], uint32_t(i));
    return bytes;
}

// A CORVANE.CFG record with `length` as the directory's length byte.
inline std::string CorvaneCfg(const std::string& directory, int length = -1) {
    std::string r(CorvaneCfgRecordSize, '\x11');
    r[CorvaneCfgPathOffset] = char(length < 0 ? int(directory.size()) : length);
    std::memcpy(&r[CorvaneCfgPathOffset + 1], directory.data(), directory.size());
    return r;
}

// A CONFIG.BBS whose line 14 is `directory`, with `lines` lines in all.
inline std::string ConfigBbs(const std::string& directory, int lines = 18, const char* end = "\r\n") {
    std::string text;
    for (int n = 1; n <= lines; ++n) text += (n == 14 ? directory : "line " + std::to_string(n)) + end;
    return text;
}

// Equal bytes; a difference is told by its place rather than by the whole.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                         << ", first difference at byte " << at << " (record "
                                         << at / IndexRecordSize + 1 << ", offset " << at % IndexRecordSize << ")";
}

// Whether another process waits in its open of a file that this process
// holds a lease on (the kernel lists the lease as breaking, with our pid).
inline bool AnOpenerWaits() {
    std::ifstream locks("/proc/locks");
    std::string line, pid = " " + std::to_string(getpid()) + " ";
    while (std::getline(locks, line))
        if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
            line.find(pid) != std::string::npos)
            return true;
    return false;
}

// The two ways a pass's bytes reach its work file: copied by the kernel a
// window ahead of the block loop, with only changed records written by the
// run, or read and written block by block where the kernel refuses to copy
// from file to file. CopyBy sets the host up for one of them; a test that
// puts DosHostDefault back takes the kernel's way again.
enum class Copying { InTheKernel, ReadAndWrite };

inline void CopyBy(Copying way) {
    DosHost.KernelCopy = way == Copying::InTheKernel ? DosHostDefault.KernelCopy
                                                   : [](int, int, int64_t*, size_t) -> int64_t {
                                                         errno = EINVAL;
                                                         return -1;
                                                     };
}

inline std::string CopyingName(Copying way) { return way == Copying::InTheKernel ? "InTheKernel" : "ReadAndWrite"; }

inline const auto BothWaysOfCopying = ::testing::Values(Copying::InTheKernel, Copying::ReadAndWrite);

struct RunTest : VexlorTest {
    void SetUp() override {
        VexlorTest::SetUp();
        SetDate({1990, 7, 7, 6});
    }
    void TearDown() override {
        if (RecordIsOpen(Deletion.IndexFile)) RecordClose(Deletion.IndexFile);
        if (RecordIsOpen(Deletion.WorkFile)) RecordClose(Deletion.WorkFile);
        if (RecordIsOpen(Deletion.Replacement.Replaced)) RecordClose(Deletion.Replacement.Replaced);
        VexlorTest::TearDown();
    }

    // A board: settings, CONFIG.BBS naming MSGS/, and the index.
    void Board(const std::string& settings, const std::string& index) {
        WriteFile("VEXLOR11.CFG", settings);
        WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
        WriteFile("MSGS/MESSAGES.PTR", index);
    }

    static void WholeRun() {
        PrepareToday();
        OpenMessageBase();
        AgePass();
        WriteRunReport();
        CountPass();
        FinishRun();
        CloseErrorLog();
    }

    // A screen row without its trailing blanks.
    static std::string Shown(int row) {
        std::string text = Row(row);
        size_t end = text.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : text.substr(0, end + 1);
    }
};

// Runs `steps` in a child process, as the program would run them (it ends
// with the exit code of the step that stops it, else 0); returns that code,
// or -1 when the child died of a signal. Its error reports are dropped.
template <typename Steps>
int RunInChild(Steps steps) {
    return InChild([&] {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        steps();
        DosExit(0);
    });
}
inline int RunInChild() { return RunInChild(RunTest::WholeRun); }

// A run test for each way of copying.
struct CopyingRunTest : RunTest, ::testing::WithParamInterface<Copying> {
    void SetUp() override {
        RunTest::SetUp();
        CopyBy(GetParam());
    }
    // The host's own calls again, in the way of copying of the test.
    static void HostAgain() {
        DosHost = DosHostDefault;
        CopyBy(GetParam());
    }
};

#define INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(suite)                   \
    INSTANTIATE_TEST_SUITE_P(Copying, suite, BothWaysOfCopying,      \
                             [](const ::testing::TestParamInfo<Copying>& way) { return CopyingName(way.param); })
