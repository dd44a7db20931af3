// Every host call that the built programs make on a board's files, failed
// with an I/O error or turned into a SIGKILL, one run for each: the exit code
// is a DOS run-time error code (or 5 where the program reports the problem
// itself), and the files keep their promise.
#include "tests/reliability/boards.h"
#include "tests/reliability/strace_sweep.h"

namespace {

using namespace rel;

// Each sweep runs in parts, side by side (see SweepShard); a part's name ends
// in its number. `Param` is the part's number, or what else tells the parts
// apart along with it.
template <typename Param = int>
struct SweepOf : ScratchTest, ::testing::WithParamInterface<Param> {
    void SetUp() override {
        ScratchTest::SetUp();
        std::string why;
        if (!StraceUsable(why)) GTEST_SKIP() << why;
    }
};

struct Sweep : SweepOf<> {
    SweepShard Part(int count) const { return {GetParam(), count}; }
};

// How many parts each sweep has: about ten seconds of runs each here.
constexpr int VexlorParts = 12;
constexpr int VexconvParts = 3;
constexpr int VexsetParts = 4;

// ---------------------------------------------------------------------------
// vexlor: MESSAGES.PTR is always the old index, the result of pass 1 or the
// final index; a run afterwards leaves what an uninterrupted run leaves. For
// both ways of copying the index into the work files.

struct VexlorSweep : SweepOf<std::tuple<Copying, int>> {
    VexlorRefs Refs;
    fs::path Board, Spool;
    std::vector<std::string> Names;

    Launch Run() const {
        Launch l = VexlorLaunch(Board, Spool);
        l.RefuseKernelCopy = std::get<0>(GetParam()) == Copying::ReadAndWrite;
        return l;
    }

    void SetUp() override {
        SweepOf::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::path pristine = Scratch / "pristine";
        MakeBoard(pristine, {"--records", "350", "--areas", "6", "--seed", "5"});
        WriteFile(pristine / "VEXLOR11.CFG", WithSmallMaximums(ReadFile(pristine / "VEXLOR11.CFG"), 10));
        ComputeVexlorRefs(Scratch, TakeSnapshot(pristine), Refs);
        Board = Scratch / "board";
        Spool = Scratch / "spool";
        Names = {".",           "VEXLOR11.CFG", "CORVANE.CFG", "CONFIG.BBS", "MSGERR.LOG",
                 "VEXLOR.LOG",  "MSGINFO.SYS",  "MSGS",        IndexPath,    AgeWork,
                 CountWork,     (Spool / "stdout").string()};
    }

    void Check(const Injected& inj) {
        IndexState state = Classify(Board, Refs);
        EXPECT_TRUE(IsWholeVersion(state))
            << "MESSAGES.PTR is " << StateName(state);
        if (!inj.Kill) {
            EXPECT_EQ(inj.Outcome.Signal, 0);
            EXPECT_TRUE(AllowedExitCode(inj.Outcome.Code));
            // Success only with the whole work done.
            if (inj.Outcome.Code == 0) {
                EXPECT_EQ(state, IndexState::Final);
                EXPECT_FALSE(fs::exists(Board / AgeWork) || fs::exists(Board / CountWork));
            }
        }
        for (const char* name : {"VEXLOR11.CFG", "CORVANE.CFG", "MSGINFO.SYS"})
            EXPECT_TRUE(ReadFile(Board / name) == Refs.Board.at(name)) << name << " changed";
        Result again = RunToEnd(Run());
        EXPECT_EQ(again.Code, 0) << "the run afterwards: " << Explain(again);
        ExpectCompletedBoard(Board, Refs, state, inj.Kill);
    }

    void RunSweep(bool kill) {
        std::string title = std::string(kill ? "vexlor, kills" : "vexlor, I/O errors") + ", " +
                            CopyingName(std::get<0>(GetParam()));
        SweepCalls(title, {std::get<1>(GetParam()), VexlorParts}, Run(),
                   Names, kill, [&] { WriteSnapshot(Board, Refs.Board); }, [&](const Injected& inj) { Check(inj); });
    }
};

TEST_P(VexlorSweep, EveryFailingHostCallEndsWithAnErrorCodeAndAWholeIndex) { RunSweep(false); }

TEST_P(VexlorSweep, KilledAtEveryHostCallTheIndexIsAWholeVersion) { RunSweep(true); }

INSTANTIATE_TEST_SUITE_P(Shard, VexlorSweep,
                         ::testing::Combine(::testing::Values(Copying::InTheKernel, Copying::ReadAndWrite),
                                            ::testing::Range(0, VexlorParts)),
                         [](const ::testing::TestParamInfo<std::tuple<Copying, int>>& part) {
                             return CopyingName(std::get<0>(part.param)) + std::to_string(std::get<1>(part.param));
                         });

// ---------------------------------------------------------------------------
// vexconv: VEXLOR11.CFG is the old or the complete new file, never a part;
// VEXLOR.CFG goes only once the new file is complete.

struct VexconvSweep : Sweep {
    fs::path Board, Spool;
    Bytes OldCfg, OldNew, New;

    void SetUp() override {
        Sweep::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Board = Scratch / "board";
        Spool = Scratch / "spool";
        for (int i = 0; i < 12; ++i) {
            const char rec[5] = {char(10 + i), 0, char(i), 1, char(i % 2)};
            OldCfg.append(rec, 5);
            New.append(rec, 5);
            New += char(150);
            New += char(0);
        }
        OldNew = Bytes(7 * 12, char(0x5A));  // an earlier converted file
    }

    Launch Converter() const {
        Launch l;
        l.Args = {VEXCONV_PROGRAM};
        l.Dir = Board;
        l.Spool = Spool;
        l.Stdin = "150\n";
        l.FakeDate = false;  // the converter reads no date
        return l;
    }

    void Prepare(bool earlier) {
        fs::remove_all(Board);
        fs::create_directories(Board);
        WriteFile(Board / "VEXLOR.CFG", OldCfg);
        if (earlier) WriteFile(Board / "VEXLOR11.CFG", OldNew);
    }

    void Check(const Injected& inj, bool earlier) {
        bool hasNew = fs::exists(Board / "VEXLOR11.CFG");
        Bytes now = ReadFile(Board / "VEXLOR11.CFG");
        bool complete = hasNew && now == New;
        EXPECT_TRUE(complete || (earlier ? hasNew && now == OldNew : !hasNew))
            << "VEXLOR11.CFG holds " << now.size() << " bytes that are neither the old nor the new file";
        if (!complete) {
            EXPECT_TRUE(fs::exists(Board / "VEXLOR.CFG") && ReadFile(Board / "VEXLOR.CFG") == OldCfg)
                << "VEXLOR.CFG is gone or changed before the new file is complete";
        }
        if (!inj.Kill) {
            EXPECT_EQ(inj.Outcome.Signal, 0);
            EXPECT_TRUE(AllowedExitCode(inj.Outcome.Code));
            if (inj.Outcome.Code == 0) {
                EXPECT_TRUE(complete && !fs::exists(Board / "VEXLOR.CFG"));
            }
        }
        // While the old file is there, a run afterwards converts it.
        if (fs::exists(Board / "VEXLOR.CFG")) {
            Result again = RunToEnd(Converter());
            EXPECT_EQ(again.Code, 0) << "the run afterwards: " << Explain(again);
        }
        Snapshot want = {{"VEXLOR11.CFG", New}};
        EXPECT_EQ(Differences(TakeSnapshot(Board), want), "none");
    }

    void RunSweep(bool kill, bool earlier) {
        std::string title = std::string("vexconv, ") + (kill ? "kills" : "I/O errors") +
                            (earlier ? ", over an earlier VEXLOR11.CFG" : "");
        SweepCalls(title, Part(VexconvParts), Converter(), {".", "VEXLOR.CFG", "VEXLOR11.CFG", "VEXLOR11.$$$", (Spool / "stdout").string()},
                   kill, [&] { Prepare(earlier); }, [&](const Injected& inj) { Check(inj, earlier); });
    }
};

TEST_P(VexconvSweep, EveryFailingHostCallKeepsOneWholeSettingsFile) {
    RunSweep(false, false);
    RunSweep(false, true);
}

TEST_P(VexconvSweep, KilledAtEveryHostCallOneWholeSettingsFileRemains) {
    RunSweep(true, false);
    RunSweep(true, true);
}

INSTANTIATE_TEST_SUITE_P(Shard, VexconvSweep, ::testing::Range(0, VexconvParts));

// ---------------------------------------------------------------------------
// vexset's save: VEXLOR11.CFG is the old or the complete new file.

// Keys for the defaults dialog (Enter three times, N) and Esc in the browser,
// which saves.
constexpr const char* DefaultsThenSave = "\r\r\rN\x1b";

// Every area with 30 days, 30 days, no received rule and 100 messages.
Bytes DefaultSettings(size_t areas) {
    Bytes b;
    for (size_t i = 0; i < areas; ++i) b += Bytes("\x1e\x00\x1e\x00\x00\x64\x00", 7);
    return b;
}

Launch Editor(const fs::path& board, const fs::path& spool) {
    Launch l;
    l.Args = {VEXSET_PROGRAM};
    l.Dir = board;
    l.Spool = spool;
    l.Stdin = DefaultsThenSave;
    l.FakeDate = false;  // the editor reads no date
    return l;
}

struct VexsetSweep : Sweep {
    fs::path Board, Spool;
    Bytes Areas, OldSettings, New;

    void SetUp() override {
        Sweep::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (std::string(VEXSET_PROGRAM).empty()) GTEST_SKIP() << "vexset is not built in this tree";
        Board = Scratch / "board";
        Spool = Scratch / "spool";
        fs::path made = Scratch / "made";
        MakeBoard(made, {"--areas", "6", "--records", "10", "--only", "areas"});
        Areas = ReadFile(made / "MSGINFO.SYS");
        // One record too many: the editor asks for defaults and writes six.
        OldSettings = Bytes(7 * 7, char(0x33));
        New = DefaultSettings(6);
    }

    void Prepare(bool earlier) {
        fs::remove_all(Board);
        fs::create_directories(Board);
        WriteFile(Board / "MSGINFO.SYS", Areas);
        if (earlier) WriteFile(Board / "VEXLOR11.CFG", OldSettings);
    }

    void Check(const Injected& inj, bool earlier) {
        bool has = fs::exists(Board / "VEXLOR11.CFG");
        Bytes now = ReadFile(Board / "VEXLOR11.CFG");
        bool complete = has && now == New;
        EXPECT_TRUE(complete || (earlier ? has && now == OldSettings : !has))
            << "VEXLOR11.CFG holds " << now.size() << " bytes that are neither the old nor the new file";
        if (!inj.Kill) {
            EXPECT_EQ(inj.Outcome.Signal, 0);
            EXPECT_TRUE(AllowedExitCode(inj.Outcome.Code));
            if (inj.Outcome.Code == 0) {
                EXPECT_TRUE(complete);
            }
        }
        Result again = RunToEnd(Editor(Board, Spool));
        EXPECT_EQ(again.Code, 0) << "the run afterwards: " << Explain(again);
        // The replaced file is kept as the backup; edits that could not be
        // saved are left whole beside the settings file.
        Snapshot want = {{"MSGINFO.SYS", Areas}, {"VEXLOR11.CFG", New}};
        if (earlier) want["VEXLOR11.BAK"] = OldSettings;
        if (fs::exists(Board / "VEXLOR11.NEW")) want["VEXLOR11.NEW"] = New;
        EXPECT_EQ(Differences(TakeSnapshot(Board), want), "none");
    }

    void RunSweep(bool kill, bool earlier) {
        std::string title = std::string("vexset, ") + (kill ? "kills" : "I/O errors") +
                            (earlier ? ", over an earlier VEXLOR11.CFG" : "");
        SweepCalls(title, Part(VexsetParts), Editor(Board, Spool), {".", "MSGINFO.SYS", "VEXLOR11.CFG", "VEXLOR11.$$$", "VEXLOR11.BAK", "VEXLOR11.NEW",
                                                  (Spool / "stdout").string()},
                   kill, [&] { Prepare(earlier); }, [&](const Injected& inj) { Check(inj, earlier); });
    }
};

TEST_P(VexsetSweep, EveryFailingHostCallKeepsOneWholeSettingsFile) {
    RunSweep(false, false);
    RunSweep(false, true);
}

// (Over an earlier file only: each run waits out the editor's screen effects.)
TEST_P(VexsetSweep, KilledAtEveryHostCallOneWholeSettingsFileRemains) { RunSweep(true, true); }

INSTANTIATE_TEST_SUITE_P(Shard, VexsetSweep, ::testing::Range(0, VexsetParts));

}  // namespace
