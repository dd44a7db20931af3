// SIGKILL at random moments of deletion runs on a large generated board:
// after every kill MESSAGES.PTR is one whole version of the index, and a
// run started afterwards leaves exactly what an uninterrupted run leaves.
#include <signal.h>

#include <iostream>
#include <random>

#include "tests/reliability/boards.h"

namespace {

using namespace rel;

// VEX_CRASH_TRIALS and VEX_CRASH_RECORDS change the defaults for a longer
// run; README.md gives the long form (1000 trials on 200,000 records).
uint32_t Setting(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? uint32_t(std::strtoul(v, nullptr, 10)) : fallback;
}

// For both ways of copying the index into the work files.
struct VexlorCrash : ScratchTest, ::testing::WithParamInterface<Copying> {};

TEST_P(VexlorCrash, KilledAtRandomMomentsTheIndexIsAlwaysOneWholeVersion) {
    if (!HaveFaketime()) std::cout << "libfaketime is missing: the runs use today's date\n";
    const uint32_t trials = Setting("VEX_CRASH_TRIALS", 50);
    // Big enough that a run lasts far longer than starting it, so that the
    // random moments fall throughout both passes; small enough for seconds.
    const uint32_t records = Setting("VEX_CRASH_RECORDS", 20000);

    // A file system in memory keeps hundreds of rewrites of the index quick;
    // the kills test the program, not the disk.
    fs::path root = Scratch / "mem";
    std::string why;
    if (!MountTmpfs(root, "2g", why)) {
        std::cout << "no tmpfs (" << why << "): the trials run in " << Scratch << "\n";
        root = Scratch / "disk";
        fs::create_directories(root);
    }
    fs::path pristine = root / "pristine";
    MakeBoard(pristine, {"--records", std::to_string(records), "--areas", "60", "--seed", "1990"});
    WriteFile(pristine / "VEXLOR11.CFG", WithSmallMaximums(ReadFile(pristine / "VEXLOR11.CFG"), 100));
    VexlorRefs refs;
    ComputeVexlorRefs(root, TakeSnapshot(pristine), refs);
    if (HasFatalFailure()) return;
    fs::remove_all(pristine);

    fs::path board = root / "board", spool = root / "spool";
    Launch launch = VexlorLaunch(board, spool);
    launch.RefuseKernelCopy = GetParam() == Copying::ReadAndWrite;
    std::mt19937_64 rng(0x5EED1990);
    // Any moment of a whole run; a run that happens to be quicker this time
    // finishes before its kill, which is a trial as well.
    std::uniform_real_distribution<double> moment(0.0, refs.Seconds);
    std::map<std::string, int> outcomes;
    auto started = std::chrono::steady_clock::now();
    for (uint32_t t = 0; t < trials; ++t) {
        WriteSnapshot(board, refs.Board);
        double delay = moment(rng);
        SCOPED_TRACE("trial " + std::to_string(t) + ", kill after " + std::to_string(delay) + " s");
        pid_t pid = Start(launch);
        SleepSeconds(delay);
        kill(pid, SIGKILL);
        Result r = Wait(pid, launch);
        IndexState state = Classify(board, refs);
        bool finished = r.Signal == 0;
        if (finished) {
            EXPECT_EQ(r.Code, 0) << Explain(r);
            EXPECT_EQ(state, IndexState::Final);
        }
        ASSERT_TRUE(IsWholeVersion(state))
            << "after the kill MESSAGES.PTR is " << StateName(state);
        ++outcomes[finished ? "finished before the kill" : std::string("killed, ") + StateName(state)];

        Result again = RunToEnd(launch);
        ASSERT_EQ(again.Code, 0) << Explain(again);
        ExpectCompletedBoard(board, refs, state);
        if (HasFailure()) break;
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << trials << " trials on " << records << " records (a whole run " << refs.Seconds << " s), "
              << total << " s in all:\n";
    for (const auto& [what, n] : outcomes) {
        std::cout << "  " << n << " x " << what << "\n";
        RecordProperty(what, n);
    }
    // Kills landed in both passes, or the trials showed little.
    EXPECT_GT(outcomes["killed, old index"], 0);
    EXPECT_GT(outcomes["killed, pass-1 result"], 0);
}

INSTANTIATE_TEST_SUITE_P(Copying, VexlorCrash, ::testing::Values(Copying::InTheKernel, Copying::ReadAndWrite),
                         [](const ::testing::TestParamInfo<Copying>& way) { return CopyingName(way.param); });

}  // namespace
