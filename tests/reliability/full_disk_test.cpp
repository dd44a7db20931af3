// Full disks: the programs run on a small tmpfs of their own (mounted by the
// test; skipped with a message where that is not allowed). A run that finds
// no room ends with exit code 101 and keeps the old index or settings.
#include <sys/statvfs.h>

#include <iostream>

#include "tests/reliability/boards.h"

namespace {

using namespace rel;

uint64_t UsedBytes(const fs::path& dir) {
    struct statvfs s {};
    statvfs(dir.c_str(), &s);
    return uint64_t(s.f_blocks - s.f_bfree) * s.f_frsize;
}

// Takes every free byte of the file system.
void FillUp(const fs::path& dir) {
    int fd = open((dir / "FILLER.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string chunk(4096, 'f');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (write(fd, chunk.data(), 1) > 0) {
    }
    close(fd);
}

struct FullDisk : ScratchTest {
    fs::path Disk;
    void SetUp() override {
        ScratchTest::SetUp();
        if (HasFatalFailure()) return;
        Disk = Scratch / "disk";
        std::string why;
        if (!MountTmpfs(Disk, "64m", why)) GTEST_SKIP() << "cannot mount a tmpfs (" << why << "): no full disk shown";
    }
};

// The disk is made a little larger step by step, from no room beside the
// board to room for the whole run: every run ends with 0 or 101, the index
// is always one whole version, and once room is made a run completes.
// For both ways of copying the index into the work files.
struct FullDiskRun : FullDisk, ::testing::WithParamInterface<Copying> {};

TEST_P(FullDiskRun, DeletionRunAtEveryDiskSizeKeepsAWholeIndex) {
    fs::path pristine = Scratch / "pristine";
    MakeBoard(pristine, {"--records", "2000", "--areas", "6", "--seed", "9"});
    WriteFile(pristine / "VEXLOR11.CFG", WithSmallMaximums(ReadFile(pristine / "VEXLOR11.CFG"), 40));
    VexlorRefs refs;
    ComputeVexlorRefs(Scratch, TakeSnapshot(pristine), refs);
    if (HasFatalFailure()) return;

    fs::path board = Disk / "board", spool = Scratch / "spool";
    WriteSnapshot(board, refs.Board);
    const uint64_t page = 4096;
    const uint64_t base = UsedBytes(Disk) + page;
    const uint64_t index = refs.Old.size();
    std::map<std::string, int> outcomes;
    for (uint64_t room = 0; room <= index + 64 * page; room += 5 * page) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes beside the board");
        ASSERT_TRUE(ResizeTmpfs(Disk, "64m"));
        WriteSnapshot(board, refs.Board);
        ASSERT_TRUE(ResizeTmpfs(Disk, std::to_string(base + room)));
        Launch run = VexlorLaunch(board, spool);
        run.RefuseKernelCopy = GetParam() == Copying::ReadAndWrite;
        Result r = RunToEnd(run);
        IndexState state = Classify(board, refs);
        EXPECT_TRUE(r.Code == 0 || r.Code == 101) << Explain(r);
        EXPECT_TRUE(IsWholeVersion(state))
            << "MESSAGES.PTR is " << StateName(state);
        if (r.Code == 0) {
            EXPECT_EQ(state, IndexState::Final);
        }
        // Too little room for the work file: nothing changes.
        if (room + page < index) {
            EXPECT_EQ(r.Code, 101);
            EXPECT_EQ(state, IndexState::Old);
        }
        ++outcomes["exit code " + std::to_string(r.Code) + ", " + StateName(state)];

        ASSERT_TRUE(ResizeTmpfs(Disk, "64m"));
        Result again = RunToEnd(VexlorLaunch(board, spool));
        EXPECT_EQ(again.Code, 0) << "with room again: " << Explain(again);
        ExpectCompletedBoard(board, refs, state, false);
        if (HasFailure()) break;
    }
    std::cout << "deletion run on a full disk:";
    for (const auto& [what, n] : outcomes) std::cout << " " << n << " x " << what << ";";
    std::cout << "\n";
}

// The editor and the converter on a disk without a free byte keep the old
// settings file (and the converter its release 1.0 file).
TEST_F(FullDisk, EditorAndConverterKeepTheOldSettings) {
    const Bytes oldSettings(7 * 7, char(0x33));  // one area too many: the editor asks for defaults
    const Bytes oldCfg(6 * 5, char(0x21));
    fs::path made = Scratch / "made";
    MakeBoard(made, {"--areas", "6", "--records", "10", "--only", "areas"});
    const Bytes areas = ReadFile(made / "MSGINFO.SYS");

    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        const char* Keys;
    } cases[] = {
        {"vexset", {VEXSET_PROGRAM}, "\r\r\rN\x1b"},
        {"vexconv", {VEXCONV_PROGRAM}, "150\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Args[0].empty()) {
            std::cout << c.Name << " is not built in this tree: not shown\n";
            continue;
        }
        fs::path board = Disk / c.Name;
        WriteFile(board / "MSGINFO.SYS", areas);
        WriteFile(board / "VEXLOR.CFG", oldCfg);
        WriteFile(board / "VEXLOR11.CFG", oldSettings);
        FillUp(Disk);
        Launch l;
        l.Args = c.Args;
        l.Dir = board;
        l.Spool = Scratch / "spool";
        l.Stdin = c.Keys;
        Result r = RunToEnd(l);
        EXPECT_EQ(r.Code, 101) << Explain(r);
        EXPECT_NE(r.Err.find("Runtime error 101"), std::string::npos) << r.Err;
        EXPECT_TRUE(ReadFile(board / "VEXLOR11.CFG") == oldSettings);
        EXPECT_TRUE(ReadFile(board / "VEXLOR.CFG") == oldCfg);
        EXPECT_TRUE(ReadFile(board / "MSGINFO.SYS") == areas);
        fs::remove(Disk / "FILLER.DAT");
    }
}

INSTANTIATE_TEST_SUITE_P(Copying, FullDiskRun, ::testing::Values(Copying::InTheKernel, Copying::ReadAndWrite),
                         [](const ::testing::TestParamInfo<Copying>& way) { return CopyingName(way.param); });

}  // namespace
