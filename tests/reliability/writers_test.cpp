// Other writers beside a deletion run: a second run started at a random
// moment, a board that appends records and marks one deleted in place while
// the run works (without and with record locks), a process that keeps the
// index open for writing, hostile files, and the signals that stop a run.
#include <signal.h>
#include <sys/file.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "common/board_files.h"
#include "tests/reliability/boards.h"
#include "tests/support/onaccess_hold.h"
#include "tests/support/staged_program.h"

namespace {

using namespace rel;

constexpr int ExitBoardInUse = 75;
constexpr int ExitWriterInTheWay = 76;

struct WritersTest : ScratchTest {
    fs::path Root;

    // Boards live in memory where that is allowed: the runs test the
    // program beside other writers, not the disk.
    void SetUp() override {
        ScratchTest::SetUp();
        Root = Scratch / "mem";
        std::string why;
        if (!MountTmpfs(Root, "1g", why)) {
            Root = Scratch / "disk";
            fs::create_directories(Root);
        }
    }

    void MakeRefs(uint32_t records, VexlorRefs& refs) {
        fs::path pristine = Root / "pristine";
        MakeBoard(pristine, {"--records", std::to_string(records), "--areas", "40", "--seed", "1990"});
        WriteFile(pristine / "VEXLOR11.CFG", WithSmallMaximums(ReadFile(pristine / "VEXLOR11.CFG"), 100));
        ComputeVexlorRefs(Root, TakeSnapshot(pristine), refs);
        fs::remove_all(pristine);
    }
};

bool NoWorkFiles(const fs::path& board) {
    return !fs::exists(board / AgeWork) && !fs::exists(board / CountWork);
}

// ---------------------------------------------------------------------------
// Two runs at once

TEST_F(WritersTest, TwoOverlappingRunsLeaveWhatOneOrTwoRunsLeave) {
    VexlorRefs refs;
    MakeRefs(20000, refs);
    if (HasFatalFailure()) return;
    fs::path board = Root / "board";
    Launch first = VexlorLaunch(board, Root / "spool1"), second = VexlorLaunch(board, Root / "spool2");
    std::mt19937_64 rng(0x0F0F1990);
    // Up to half a run past the first run's end, so that some pairs run one after the other.
    std::uniform_real_distribution<double> offset(0.0, 1.5 * refs.Seconds);
    std::map<std::string, int> outcomes;
    const int pairs = 60;
    for (int t = 0; t < pairs; ++t) {
        WriteSnapshot(board, refs.Board);
        double delay = offset(rng);
        SCOPED_TRACE("pair " + std::to_string(t) + ", second run after " + std::to_string(delay) + " s");
        pid_t a = Start(first);
        SleepSeconds(delay);
        pid_t b = Start(second);
        Result ra = Wait(a, first), rb = Wait(b, second);
        ASSERT_TRUE(ra.Code == 0 || ra.Code == ExitBoardInUse) << Explain(ra);
        ASSERT_TRUE(rb.Code == 0 || rb.Code == ExitBoardInUse) << Explain(rb);
        ASSERT_FALSE(ra.Code == ExitBoardInUse && rb.Code == ExitBoardInUse);
        EXPECT_TRUE(NoWorkFiles(board));
        Bytes index = ReadFile(board / IndexPath);
        if (ra.Code == 0 && rb.Code == 0) {
            // One after the other.
            EXPECT_TRUE(index == refs.Final2) << "both ended with 0, yet the index is not two runs' result";
            EXPECT_EQ(ReadFile(board / "VEXLOR.LOG"), refs.Log2);
            ++outcomes["both ran, one after the other"];
        } else {
            // The refused run touched nothing: the board is one run's result.
            const Result& refused = ra.Code ? ra : rb;
            EXPECT_NE(refused.Err.find("Board in use: "), std::string::npos) << refused.Err;
            EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1) << refused.Err;
            EXPECT_TRUE(index == refs.Final) << "one run refused, yet the index is not one run's result";
            EXPECT_EQ(ReadFile(board / "VEXLOR.LOG"), refs.Log1);
            EXPECT_EQ(ReadFile(board / "MSGERR.LOG"), refs.Err1);
            ++outcomes[ra.Code ? "the first refused" : "the second refused"];
        }
        if (HasFailure()) break;
    }
    std::cout << pairs << " pairs, a run " << refs.Seconds << " s:\n";
    for (const auto& [what, n] : outcomes) std::cout << "  " << n << " x " << what << "\n";
}

// ---------------------------------------------------------------------------
// A board writing the index while a run works

// Records the board appends: area 0, so a run passes them through as they
// are, with a number of their own in the first bytes.
Bytes BoardRecord(uint32_t id) {
    Bytes r(IndexRecordSize, '\0');
    for (size_t i = 0; i < r.size(); ++i) r[i] = char((i * 31 + id) & 0xFF);
    std::memcpy(&r[0], "BOARD", 5);
    std::memcpy(&r[5], &id, 4);
    const char date[] = "07 Jul 90";
    r[DateTextOffset] = 9;
    std::memcpy(&r[DateTextOffset + 1], date, 9);
    r[AreaNumberOffset] = r[AreaNumberOffset + 1] = 0;
    r[IsDeletedOffset] = 0;
    return r;
}

void WholeFileLock(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLKW, &range) != 0 && errno == EINTR) {
    }
}

// The board: at random moments it opens the index by name, appends a record
// or marks one deleted in place, and closes it again; with `locks` it holds
// a POSIX write lock across each change, as a DOS emulator maps the board's
// file sharing. Each change done is noted in `journal` ("A id" or "M n").
// Runs until `stop` exists.
// With `slow`, each open takes a while longer (up to 30 ms) before the board
// writes, as on a file system whose own open is slow.
[[noreturn]] void BoardWriter(const fs::path& board, bool locks, bool slow, uint64_t seed, uint32_t records,
                              const fs::path& journal, const fs::path& stop) {
    std::mt19937_64 rng(seed);
    int notes = open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0666);
    fs::path index = board / IndexPath;
    for (uint32_t id = 1; !fs::exists(stop); ++id) {
        SleepSeconds(double(rng() % 100000) / 1e6);
        int fd = open(index.c_str(), O_RDWR);
        if (fd < 0) continue;
        if (slow) SleepSeconds(double(rng() % 30000) / 1e6);
        if (locks) WholeFileLock(fd, F_WRLCK);
        std::string note;
        if (rng() % 3 != 0) {
            Bytes r = BoardRecord(id);
            off_t end = lseek(fd, 0, SEEK_END);
            if (end >= 0 && end % IndexRecordSize == 0 && write(fd, r.data(), r.size()) == ssize_t(r.size()))
                note = "A " + std::to_string(id) + "\n";
        } else {
            uint32_t n = uint32_t(rng() % records);
            char one = 1;
            if (pwrite(fd, &one, 1, off_t(n) * IndexRecordSize + IsDeletedOffset) == 1) note = "M " + std::to_string(n) + "\n";
        }
        if (locks) WholeFileLock(fd, F_UNLCK);
        close(fd);
        if (!note.empty() && write(notes, note.data(), note.size()) < 0) _exit(3);
    }
    close(notes);
    _exit(0);
}

struct BoardWriterCase {
    const char* Name;
    bool Locks;
    bool Slow = false;
    // The board's process belongs to another user than the run's (which owns
    // the board): the run cannot see it among the processes.
    bool Stranger = false;
    // An on-access scanner holds each open of the board's writer this long
    // (a fanotify permission hold, as root): its open has found the index
    // before it reaches the run's lease.
    int HoldMs = 0;
};

// How many trials and records: the long form is
// VEX_HOLD_TRIALS=200 VEX_HOLD_RECORDS=200000 for the on-access holds.
int FromEnvironment(const char* name, int otherwise) {
    const char* text = getenv(name);
    return text && atoi(text) > 0 ? atoi(text) : otherwise;
}

constexpr uid_t RunUser = 4321, BoardUser = 4322;

// What a clean run decided: every record pass 1 marks, and each area's live
// records at the end.
struct RunMarks {
    std::vector<size_t> PassOne;
    std::map<uint16_t, int64_t> Live;
};

uint16_t AreaOf(const Bytes& index, size_t n) {
    return uint16_t(uint8_t(index[n * IndexRecordSize + AreaNumberOffset]) |
                    uint8_t(index[n * IndexRecordSize + AreaNumberOffset + 1]) << 8);
}

bool MarkedAt(const Bytes& index, size_t n) { return index[n * IndexRecordSize + IsDeletedOffset] != 0; }

RunMarks MarksOf(const VexlorRefs& refs, size_t records) {
    RunMarks m;
    for (size_t n = 0; n < records; ++n) {
        if (MarkedAt(refs.Pass1, n) && !MarkedAt(refs.Old, n)) m.PassOne.push_back(n);
        if (!MarkedAt(refs.Final, n)) ++m.Live[AreaOf(refs.Final, n)];
    }
    return m;
}

class BoardWriterTest : public WritersTest, public ::testing::WithParamInterface<BoardWriterCase> {};

TEST_P(BoardWriterTest, EveryRecordAndMarkTheBoardWroteStays) {
    const BoardWriterCase c = GetParam();
    const uint32_t records = c.HoldMs ? uint32_t(FromEnvironment("VEX_HOLD_RECORDS", 20000)) : 20000;
    if (c.Stranger && geteuid() != 0) GTEST_SKIP() << "a board of another user needs root to set up";
    if (c.HoldMs) {
        OnAccessHold probe;
        std::string why;
        if (!StartOnAccessHold(Root.c_str(), HoldRule{1, 0, 0}, probe, why)) GTEST_SKIP() << why;
        StopOnAccessHold(probe);
    }
    VexlorRefs refs;
    MakeRefs(records, refs);
    if (HasFatalFailure()) return;
    const RunMarks marks = MarksOf(refs, records);
    ASSERT_FALSE(marks.PassOne.empty()) << "pass 1 marks nothing on this board";
    fs::path board = Root / "board", journal = Root / "journal", stop = Root / "stop";
    Launch launch = VexlorLaunch(board, Root / "spool");
    if (c.Stranger) {
        // The fixed date only for the run itself: a helper that ran as root
        // before it would keep the date's shared state to itself.
        launch.FakeDate = false;
        launch.Args[0] = StagedProgram(VEXLOR_PROGRAM);  // a copy the run's user can reach
        launch.Prefix = {"/usr/bin/setpriv", "--reuid=4321", "--regid=4321", "--clear-groups", "/usr/bin/env"};
        if (HaveFaketime())
            for (std::string e : {std::string("LD_PRELOAD=") + FAKETIME_LIBRARY,
                                  std::string("FAKETIME=@") + BoardDate + " 12:00:00",
                                  std::string("FAKETIME_DONT_FAKE_MONOTONIC=1"), std::string("FAKETIME_DISABLE_SHM=1")})
                launch.Prefix.push_back(e);
    }
    std::mt19937_64 rng(c.Locks ? 0xB0A2D : c.Slow ? 0xB0A2F : c.Stranger ? 0xB0A30 : 0xB0A2E);
    std::map<std::string, int> outcomes;
    size_t appended = 0, marked = 0;
    const int trials = c.HoldMs ? FromEnvironment("VEX_HOLD_TRIALS", 10) : 30;
    for (int t = 0; t < trials; ++t) {
        SCOPED_TRACE(std::string(c.Name) + ", trial " + std::to_string(t));
        WriteSnapshot(board, refs.Board);
        fs::remove(stop);
        std::fflush(nullptr);
        if (c.Stranger) {
            // The board and its files are the run's user's; the index may be
            // written by the board's user too.
            for (const auto& e : fs::recursive_directory_iterator(board))
                ASSERT_EQ(lchown(e.path().c_str(), RunUser, RunUser), 0);
            ASSERT_EQ(chown(board.c_str(), RunUser, RunUser), 0);
            ASSERT_EQ(chmod((board / IndexPath).c_str(), 0666), 0);
            // The board's user keeps its journal beside the board.
            ASSERT_EQ(chmod(Scratch.c_str(), 0755), 0);
            ASSERT_EQ(chmod(Root.c_str(), 01777), 0);
            fs::remove(journal);
        }
        uint64_t seed = rng();
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t writer = fork();
        if (writer == 0) {
            char byte;
            close(go[1]);
            if (read(go[0], &byte, 1) != 1) _exit(5);
            if (c.Stranger && (setgid(BoardUser) != 0 || setuid(BoardUser) != 0)) _exit(4);
            BoardWriter(board, c.Locks, c.Slow, seed, records, journal, stop);
        }
        close(go[0]);
        OnAccessHold hold;
        std::string why;
        if (c.HoldMs) {
            ASSERT_TRUE(StartOnAccessHold((board / "MSGS").c_str(), HoldRule{writer, 0, c.HoldMs}, hold, why)) << why;
        }
        ASSERT_EQ(write(go[1], "g", 1), 1);
        close(go[1]);
        SleepSeconds(double(rng() % 20000) / 1e6);
        Result r = RunToEnd(launch);
        // The board goes on a moment after the run, then stops.
        SleepSeconds(0.02);
        WriteFile(stop, "");
        int status = 0;
        waitpid(writer, &status, 0);
        StopOnAccessHold(hold);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        ASSERT_TRUE(r.Code == 0 || r.Code == ExitWriterInTheWay) << Explain(r);
        EXPECT_TRUE(NoWorkFiles(board));
        Bytes index = ReadFile(board / IndexPath);
        ASSERT_EQ(index.size() % IndexRecordSize, 0u);
        std::set<uint32_t> present;
        for (size_t at = 0; at + IndexRecordSize <= index.size(); at += IndexRecordSize) {
            if (index.compare(at, 5, "BOARD") != 0) continue;
            uint32_t id = 0;
            std::memcpy(&id, &index[at + 5], 4);
            EXPECT_TRUE(present.insert(id).second) << "record " << id << " is in the index twice";
            EXPECT_EQ(index.substr(at, IndexRecordSize), BoardRecord(id)) << "record " << id << " was changed";
        }
        // A board without locks can write into the old index in the moment
        // of its replacement; the run then says so with 76.
        bool toldLoss = r.Err.find("while it was being replaced") != std::string::npos;
        EXPECT_FALSE(toldLoss && c.Locks) << r.Err;
        std::ifstream notes(journal);
        std::string kind;
        uint32_t n = 0, lost = 0;
        std::vector<uint32_t> boardMarked;
        while (notes >> kind >> n) {
            if (kind == "M") boardMarked.push_back(n);
            bool kept = kind == "A" ? present.count(n) != 0 : index[size_t(n) * IndexRecordSize + IsDeletedOffset] != 0;
            ++(kind == "A" ? appended : marked);
            if (!kept) ++lost;
            EXPECT_TRUE(kept || toldLoss) << "the board's " << (kind == "A" ? "record " : "mark of record ") << n
                                          << " is gone";
        }
        // The run's own marks: every mark of pass 1, and no more of an area
        // than its surplus less what the board itself marked there.
        if (r.Code == 0) {
            for (size_t k : marks.PassOne) EXPECT_TRUE(MarkedAt(index, k)) << "pass 1's mark of record " << k << " is missing";
            std::map<uint16_t, int64_t> live, boardMarks;
            for (size_t k = 0; k < records; ++k)
                if (!MarkedAt(index, k)) ++live[AreaOf(index, k)];
            for (uint32_t k : boardMarked)
                if (!MarkedAt(refs.Final, k)) ++boardMarks[AreaOf(index, k)];
            for (const auto& [area, want] : marks.Live) {
                EXPECT_LE(live[area], want) << "area " << area << ": the run marked less than its surplus";
                EXPECT_GE(live[area], want - boardMarks[area])
                    << "area " << area << ": the run marked more than its surplus, the board's marks ignored";
            }
        }
        ++outcomes["exit code " + std::to_string(r.Code) + (toldLoss ? ", told a write in the replacement (" +
                                                                           std::to_string(lost) + " lost)"
                                                                     : "")];
        if (HasFailure()) break;
    }
    std::cout << c.Name << ": " << trials << " trials, " << appended << " records appended and " << marked
              << " marked by the board:\n";
    for (const auto& [what, n] : outcomes) std::cout << "  " << n << " x " << what << "\n";
}

INSTANTIATE_TEST_SUITE_P(Board, BoardWriterTest,
                         ::testing::Values(BoardWriterCase{"without locks", false},
                                           BoardWriterCase{"with record locks", true},
                                           BoardWriterCase{"slow opens", false, true},
                                           BoardWriterCase{"a board the run cannot see", false, false, true},
                                           BoardWriterCase{"opens held 5 ms on access", false, false, false, 5},
                                           BoardWriterCase{"opens held 20 ms on access", false, false, false, 20},
                                           BoardWriterCase{"opens held 50 ms on access", false, false, false, 50}),
                         [](const ::testing::TestParamInfo<BoardWriterCase>& p) {
                             return p.param.HoldMs ? "HeldOnAccess" + std::to_string(p.param.HoldMs) + "ms"
                                                   : std::string(p.param.Stranger ? "Unseen"
                                                                 : p.param.Slow   ? "SlowOpens"
                                                                 : p.param.Locks  ? "Locks"
                                                                                  : "NoLocks");
                         });

// A process that keeps the index open for writing across the run would
// write into the old file once it is replaced: the run waits for it (as
// long as VEXLOR_WRITER_WAIT says) and then ends with 76, naming it; one
// that closes the file within the wait lets the run go on; one that only
// reads is no bother. The cases run side by side, each on its own board.
TEST_F(WritersTest, AProcessHoldingTheIndexOpenForWritingStopsTheRun) {
    VexlorRefs refs;
    MakeRefs(4000, refs);
    if (HasFatalFailure()) return;
    struct Case {
        int Flags = 0;
        double HoldSeconds = -1;  // -1: until the run has ended
        int Code = 0;
        fs::path Board = {};
        Launch Run = {};
        pid_t Holder = -1, Pid = -1;
    };
    Case cases[4] = {{O_RDWR, -1, ExitWriterInTheWay},
                     {O_WRONLY | O_APPEND, -1, ExitWriterInTheWay},
                     {O_RDONLY, -1, 0},
                     {O_RDWR, 0.3, 0}};
    int k = 0;
    for (Case& c : cases) {
        c.Board = Root / ("board" + std::to_string(++k));
        c.Run = VexlorLaunch(c.Board, Root / ("spool" + std::to_string(k)));
        c.Run.Env.push_back("VEXLOR_WRITER_WAIT=2");
        WriteSnapshot(c.Board, refs.Board);
        std::fflush(nullptr);
        c.Holder = fork();
        if (c.Holder == 0) {
            int fd = open((c.Board / IndexPath).c_str(), c.Flags);
            if (fd < 0) _exit(1);
            if (c.HoldSeconds < 0) pause();
            SleepSeconds(c.HoldSeconds);
            _exit(0);
        }
    }
    SleepSeconds(0.05);
    for (Case& c : cases) c.Pid = Start(c.Run);
    for (Case& c : cases) {
        SCOPED_TRACE("held open with flags " + std::to_string(c.Flags) + " for " + std::to_string(c.HoldSeconds) + " s");
        Result r = Wait(c.Pid, c.Run);
        kill(c.Holder, SIGKILL);
        waitpid(c.Holder, nullptr, 0);
        EXPECT_EQ(r.Code, c.Code) << Explain(r);
        EXPECT_TRUE(NoWorkFiles(c.Board));
        if (c.Code == 0) {
            EXPECT_TRUE(ReadFile(c.Board / IndexPath) == refs.Final);
            continue;
        }
        EXPECT_TRUE(ReadFile(c.Board / IndexPath) == refs.Old);
        EXPECT_NE(r.Err.find("open for writing by process " + std::to_string(c.Holder)), std::string::npos) << r.Err;
    }
}

// ---------------------------------------------------------------------------
// Hostile and odd cases

TEST_F(WritersTest, HostileCases) {
    VexlorRefs refs;
    MakeRefs(4000, refs);
    if (HasFatalFailure()) return;
    fs::path board = Root / "board";
    Launch launch = VexlorLaunch(board, Root / "spool");
    enum Setup { BoardLocked, MessageFolderLocked, IndexLinked, IndexLinkedByStranger, IndexLinkDangling };
    const struct {
        const char* Name;
        Setup What;
        int Code;
        const char* Err;  // part of standard error
    } cases[] = {
        {"board folder locked", BoardLocked, ExitBoardInUse, "Board in use: the board folder "},
        {"message folder locked", MessageFolderLocked, ExitBoardInUse, "Board in use: the message folder "},
        {"index a link to the board user's file", IndexLinked, 0, ""},
        {"index a link laid by another user", IndexLinkedByStranger, 5, "a link to a file of another owner"},
        {"index a dangling link", IndexLinkDangling, 5, "Vexlor ABORTED: Couldn't open MSGS/MESSAGES.PTR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSnapshot(board, refs.Board);
        int held = -1;
        if (c.What == BoardLocked || c.What == MessageFolderLocked) {
            held = open((c.What == BoardLocked ? board : board / "MSGS").c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }
        fs::path data = board / "DATA" / "real.ptr";
        if (c.What == IndexLinked || c.What == IndexLinkedByStranger || c.What == IndexLinkDangling) {
            fs::create_directories(data.parent_path());
            fs::rename(board / IndexPath, data);
            fs::create_symlink(c.What == IndexLinkDangling ? "../DATA/none.ptr" : "../DATA/real.ptr", board / IndexPath);
            if (c.What == IndexLinkedByStranger) {
                if (geteuid() != 0) {
                    std::cout << "skipped, not root: " << c.Name << " (only root can lay a link as another user)\n";
                    continue;
                }
                ASSERT_EQ(lchown((board / IndexPath).c_str(), 4321, 4321), 0);
            }
        }
        Snapshot before = TakeSnapshot(board);
        Result r = RunToEnd(launch);
        if (held >= 0) {
            close(held);
        }
        EXPECT_EQ(r.Code, c.Code) << Explain(r);
        if (*c.Err) {
            EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        }
        EXPECT_TRUE(NoWorkFiles(board));
        EXPECT_FALSE(fs::exists(board / "DATA" / "MESSAGES.$$$") || fs::exists(board / "DATA" / "MESSAGES.$$1"));
        Snapshot after = TakeSnapshot(board);
        if (c.What == IndexLinked) {
            // Replaced where the link leads; the link stays.
            EXPECT_TRUE(fs::is_symlink(board / IndexPath));
            EXPECT_TRUE(ReadFile(data) == refs.Final);
            continue;
        }
        if (c.What == IndexLinkDangling) {
            after.erase("MSGERR.LOG");
            before.erase("MSGERR.LOG");
        }
        EXPECT_EQ(Differences(after, before), "none");
    }
}

// Ctrl-C, SIGTERM and SIGHUP stop a run cleanly: its work file goes, the
// index is one whole version, the run dies of the signal (128 + n), and one
// line on standard error says which version stands.
TEST_F(WritersTest, SignalsStopARunCleanly) {
    const std::map<IndexState, std::string> told = {
        {IndexState::Old, "is as the board left it, without this run's marks"},
        {IndexState::Pass1, "holds pass 1's marks, not pass 2's (the next run makes them)"},
        {IndexState::Final, "holds the marks of both passes"},
    };
    VexlorRefs refs;
    MakeRefs(100000, refs);
    if (HasFatalFailure()) return;
    fs::path board = Root / "board";
    Launch launch = VexlorLaunch(board, Root / "spool");
    std::mt19937_64 rng(0x51651);
    std::uniform_real_distribution<double> moment(0.05 * refs.Seconds, 0.95 * refs.Seconds);
    std::map<std::string, int> outcomes;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (int t = 0; t < 6; ++t) {
            SCOPED_TRACE("signal " + std::to_string(sig) + ", trial " + std::to_string(t));
            WriteSnapshot(board, refs.Board);
            pid_t pid = Start(launch);
            SleepSeconds(moment(rng));
            kill(pid, sig);
            Result r = Wait(pid, launch);
            IndexState state = Classify(board, refs);
            EXPECT_TRUE(IsWholeVersion(state)) << StateName(state);
            EXPECT_TRUE(NoWorkFiles(board));
            if (r.Signal == 0) {
                EXPECT_EQ(r.Code, 0);
                EXPECT_EQ(state, IndexState::Final);
            } else {
                EXPECT_EQ(r.Signal, sig);
                // (Nothing to tell where the stop came before the run opened the index.)
                if (IsWholeVersion(state) && !(state == IndexState::Old && r.Err.empty())) {
                    EXPECT_EQ(r.Err, "Vexlor: stopped: MSGS/MESSAGES.PTR " + told.at(state) +
                                         "; no work file is left behind.\n");
                }
            }
            ++outcomes[std::string(strsignal(sig)) + ": " + (r.Signal ? "stopped, " : "finished first, ") +
                       StateName(state)];
        }
    }
    for (const auto& [what, n] : outcomes) std::cout << "  " << n << " x " << what << "\n";
}

}  // namespace

namespace {

// vexset and vexconv take the board folder's lock before they may write
// VEXLOR11.CFG: with it held they end with 75 and touch nothing.
TEST_F(WritersTest, EditorAndConverterRefuseABoardInUse) {
    fs::path board = Root / "board";
    MakeBoard(board, {"--records", "10", "--areas", "3", "--seed", "7"});
    WriteFile(board / "VEXLOR.CFG", Bytes(15, '\x01'));
    int held = open(board.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::vector<std::vector<std::string>> programs = {{VEXCONV_PROGRAM}};
    if (*VEXSET_PROGRAM) programs.push_back({VEXSET_PROGRAM});
    for (const auto& args : programs) {
        SCOPED_TRACE(args[0]);
        Snapshot before = TakeSnapshot(board);
        Launch l;
        l.Args = args;
        l.Dir = board;
        l.Spool = Root / "spool";
        l.Stdin = "150\r\n\x1B";
        Result r = RunToEnd(l);
        EXPECT_EQ(r.Code, ExitBoardInUse) << Explain(r);
        EXPECT_NE(r.Err.find("Board in use: the board folder "), std::string::npos) << r.Err;
        EXPECT_EQ(Differences(TakeSnapshot(board), before), "none");
    }
    close(held);
}

}  // namespace
