// Failing file operations and full disks: the run ends with the DOS code,
// and MESSAGES.PTR is always one whole version of the index.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <type_traits>

#include "tests/vexlor_run/run_fixture.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"

namespace {

namespace fs = std::filesystem;

// The three versions of the index one run produces.
struct Versions {
    std::string Old, Pass1, Final;
};

// Pass 1 marks the old messages and repairs a date, pass 2 takes area 1's
// surplus; one bad date sends an entry to the error log.
std::string FaultSettings() { return VexlorTest::Settings({{30, 30, 0, 50}, {30, 30, 1, 1000}}); }

std::string FaultIndex() {
    std::vector<Msg> msgs;
    for (int i = 0; i < 260; ++i) {
        Msg m;
        m.Area = uint16_t(1 + i % 2);
        m.Date = i % 5 == 0 ? "01 Jan 90" : (i % 7 == 0 ? "Jun 90" : "01 Jul 90");
        if (i == 17) m.Date = "garbage";
        msgs.push_back(m);
    }
    return MakeIndex(msgs);
}

void MakeFaultBoard() {
    WriteFile("VEXLOR11.CFG", FaultSettings());
    WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
    WriteFile("MSGS/MESSAGES.PTR", FaultIndex());
}

Versions RunCleanly() {
    Versions v;
    v.Old = ReadFile("MSGS/MESSAGES.PTR");
    PrepareToday();
    OpenMessageBase();
    AgePass();
    WriteRunReport();
    v.Pass1 = ReadFile("MSGS/MESSAGES.PTR");
    CountPass();
    FinishRun();
    v.Final = ReadFile("MSGS/MESSAGES.PTR");
    return v;
}

// Every host call counts; call number FailAt fails with an I/O error.
// The clean run notes which entry each call was.
uint32_t Calls = 0;
uint32_t FailAt = 0;
std::vector<const char*> CallNames;

bool Failing(const char* name) {
    if (FailAt == 0) CallNames.push_back(name);
    if (++Calls != FailAt) return false;
    errno = EIO;
    return true;
}

// The handles of the look at other processes' open files.
std::set<int> ProcessFiles;
std::set<void*> ProcessFolders;

bool AtOtherProcesses(std::string_view path) {
    return path == "/proc" || (path.starts_with("/proc/") && !path.starts_with("/proc/self/"));
}

// What a failed call gives back besides errno: nullptr or -1.
template <typename R>
R Failure() {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        return R(-1);
    }
}

// The host beneath the counting: the real one, or one whose file system
// has neither leases nor exchanges, so that the run's own checks, record
// locks and rename are swept as well.
DosHostCalls Beneath = DosHostDefault;

DosHostCalls WithoutLeases() {
    DosHostCalls c = DosHostDefault;
    c.SetLease = [](int, int) { errno = EINVAL; return -1; };
    c.Exchange = [](int, const char*, int, const char*) { errno = EINVAL; return -1; };
    return c;
}

// Every entry of the table counts and fails in its turn: the wrappers are
// made from the list the table is made from (and host.h checks that the
// table has no other field), so a new entry is swept without a word here.
DosHostCalls MakeCountingCalls() {
    DosHostCalls c{};
#define HOST_ENTRY(Name, HostCall, Returns, Parameters) \
    c.Name = [](auto... a) -> Returns { return Failing(#Name) ? Failure<Returns>() : Beneath.Name(a...); };
#include "platform/host/host_entries.h"
#undef HOST_ENTRY
    // The few that differ. The look at other processes' open files (under
    // /proc) is left out: it makes as many calls as there are processes.
    c.Open = [](const char* p, int f, unsigned m) {
        if (!AtOtherProcesses(p)) return Failing("Open") ? -1 : Beneath.Open(p, f, m);
        int h = Beneath.Open(p, f, m);
        if (h >= 0) ProcessFiles.insert(h);
        return h;
    };
    c.Read = [](int h, void* b, size_t n) -> int64_t {
        return !ProcessFiles.count(h) && Failing("Read") ? -1 : Beneath.Read(h, b, n);
    };
    // A handle that fails to close is closed all the same.
    c.Close = [](int h) {
        bool failed = !ProcessFiles.erase(h) && Failing("Close");
        int r = Beneath.Close(h);
        return failed ? -1 : r;
    };
    c.StatPath = [](const char* p, FileIdentity* i) {
        return !AtOtherProcesses(p) && Failing("StatPath") ? -1 : Beneath.StatPath(p, i);
    };
    c.OpenFolder = [](const char* p) -> void* {
        if (!AtOtherProcesses(p)) return Failing("OpenFolder") ? nullptr : Beneath.OpenFolder(p);
        void* d = Beneath.OpenFolder(p);
        if (d) ProcessFolders.insert(d);
        return d;
    };
    c.ReadFolder = [](void* d) -> const char* {
        return !ProcessFolders.count(d) && Failing("ReadFolder") ? nullptr : Beneath.ReadFolder(d);
    };
    c.CloseFolder = [](void* d) {
        return !ProcessFolders.erase(d) && Failing("CloseFolder") ? (Beneath.CloseFolder(d), -1) : Beneath.CloseFolder(d);
    };
    // A failed look at a handle or the locale is a "no".
    c.IsTerminal = [](int h) { return Failing("IsTerminal") ? 0 : Beneath.IsTerminal(h); };
    c.LocaleIsUtf8 = [] { return Failing("LocaleIsUtf8") ? 0 : Beneath.LocaleIsUtf8(); };
    // What the host cannot fail to tell (geteuid, getpid, getpgrp, the
    // monotonic clocks) is not counted.
    c.EffectiveUser = DosHostDefault.EffectiveUser;
    c.ProcessId = DosHostDefault.ProcessId;
    c.ProcessGroup = DosHostDefault.ProcessGroup;
    c.MonotonicMs = DosHostDefault.MonotonicMs;
    c.CoarseMonotonicMs = DosHostDefault.CoarseMonotonicMs;
    c.SleepMs = [](uint32_t) { return 0; };  // nobody else writes here: no need to wait
    return c;
}

using FaultTest = CopyingRunTest;
INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(FaultTest);

// The sweep over every host call runs in parts side by side (CTest runs
// each in a process of its own); part p fails the calls n with n % parts = p,
// over the real host (the kernel copying, or refusing so that every block
// is read and written) and over one without leases and exchanges.
enum class SweptHost { Leases, LeasesReadAndWrite, Checks };
struct FaultSweep : RunTest, ::testing::WithParamInterface<std::tuple<int, SweptHost>> {};
constexpr int FaultSweepParts = 4;

TEST_P(FaultSweep, EveryFailingHostCallLeavesAWholeIndex) {
    fs::path top = fs::current_path();
    fs::create_directories("clean");
    fs::current_path("clean");
    MakeFaultBoard();
    auto [part, swept] = GetParam();
    const bool leases = swept != SweptHost::Checks;
    Beneath = leases ? DosHostDefault : WithoutLeases();
    if (swept == SweptHost::LeasesReadAndWrite)
        Beneath.KernelCopy = [](int, int, int64_t*, size_t) -> int64_t {
            errno = EINVAL;
            return -1;
        };
    DosHost = MakeCountingCalls();
    Calls = 0;
    FailAt = 0;
    CallNames.clear();
    Versions v = RunCleanly();
    uint32_t total = Calls;
    RecordProperty("HostCalls", int(total));
    std::string entries;
    for (std::string_view name : std::set<std::string_view>(CallNames.begin(), CallNames.end()))
        entries += (entries.empty() ? "" : " ") + std::string(name);
    RecordProperty("HostEntriesCalled", entries);
    ASSERT_TRUE(v.Old != v.Pass1 && v.Pass1 != v.Final);
    fs::current_path(top);

    std::set<int> codes = {DosOk, 5, DosDiskReadError, DosDiskWriteError};
    // Without a lease, a failed look (a lost write report) is taken for a
    // write it cannot rule out: the run stops as for a board in the way.
    if (!leases) codes.insert(ExitWriterInTheWay);
    for (uint32_t n = 1; n <= total; ++n) {
        if (int(n % FaultSweepParts) != part) continue;
        SCOPED_TRACE("host call " + std::to_string(n) + " of " + std::to_string(total) + " (" + CallNames[n - 1] +
                     ") fails");
        fs::path dir = top / ("fail" + std::to_string(n));
        fs::create_directories(dir);
        fs::current_path(dir);
        MakeFaultBoard();
        Calls = 0;
        FailAt = n;
        int code = RunInChild();
        EXPECT_TRUE(codes.count(code)) << "exit code " << code;
        std::string index = ReadFile("MSGS/MESSAGES.PTR");
        EXPECT_TRUE(index == v.Old || index == v.Pass1 || index == v.Final);
        if (code == 0) {
            EXPECT_TRUE(SameBytes(index, v.Final));
        }
        // A run started afterwards finishes the work.
        FailAt = 0;
        PcReset(HostProfile);
        ScreenInit();
        WholeRun();
        EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), v.Final));
        EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$$"));
        EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$1"));
        fs::current_path(top);
        fs::remove_all(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Shard, FaultSweep,
                         ::testing::Combine(::testing::Range(0, FaultSweepParts),
                                            ::testing::Values(SweptHost::Leases, SweptHost::LeasesReadAndWrite,
                                                              SweptHost::Checks)),
                         [](const auto& p) {
                             SweptHost b = std::get<1>(p.param);
                             return std::string(b == SweptHost::Leases               ? "Leases"
                                                : b == SweptHost::LeasesReadAndWrite ? "LeasesReadAndWrite"
                                                                                   : "Checks") +
                                    std::to_string(std::get<0>(p.param));
                         });

// A write into the pass's work file (by the run, or the kernel's copy) that
// stores part of what it was given, then a full disk.
bool ShortWriteInPass2 = false;
bool ShortDone = false;
uint64_t WorkBytes = 0;

// How much of `n` bytes the disk takes now: -1 once it is full.
int64_t Room(int h, size_t n) {
    bool pass2 = Deletion.WorkFile.Name.find("$$1") != std::string::npos;
    if (h != Deletion.WorkFile.Handle || pass2 != ShortWriteInPass2) return int64_t(n);
    if ((WorkBytes += n) < 100 * IndexRecordSize) return int64_t(n);
    if (!ShortDone) {
        ShortDone = true;
        return int64_t(n / 2);
    }
    errno = ENOSPC;
    return -1;
}

int64_t ShortWrite(int h, const void* b, size_t n) {
    int64_t room = Room(h, n);
    return room < 0 ? -1 : DosHostDefault.Write(h, b, size_t(room));
}

int64_t ShortWriteAt(int h, const void* b, size_t n, int64_t at) {
    int64_t room = Room(h, n);
    return room < 0 ? -1 : DosHostDefault.WriteAt(h, b, size_t(room), at);
}

int64_t ShortSend(int to, int from, int64_t* at, size_t n) {
    int64_t room = Room(to, n);
    return room < 0 ? -1 : DosHostDefault.KernelCopy(to, from, at, size_t(room));
}

TEST_P(FaultTest, ShortWriteInEitherPassIsExit101WithTheIndexAsBeforeThatPass) {
    fs::path top = fs::current_path();
    fs::create_directories("clean");
    fs::current_path("clean");
    MakeFaultBoard();
    Versions v = RunCleanly();
    for (bool inPass2 : {false, true}) {
        SCOPED_TRACE(inPass2 ? "pass 2" : "pass 1");
        fs::path dir = top / (inPass2 ? "pass2" : "pass1");
        fs::create_directories(dir);
        fs::current_path(dir);
        MakeFaultBoard();
        ShortWriteInPass2 = inPass2;
        ShortDone = false;
        WorkBytes = 0;
        DosHost.Write = ShortWrite;
        DosHost.WriteAt = ShortWriteAt;
        if (GetParam() == Copying::InTheKernel) DosHost.KernelCopy = ShortSend;
        EXPECT_EQ(RunInChild(), DosDiskWriteError);
        HostAgain();
        EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), inPass2 ? v.Pass1 : v.Old));
        // The incomplete work file is not left to fill the disk.
        EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$$"));
        EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$1"));
        fs::current_path(top);
    }
}

// Long enough for the work file to go to the disk in three parts in each pass.
// A board whose work files are written back `parts` times in each pass.
std::string FlushedIndex(int parts = 3) {
    std::vector<Msg> msgs(size_t(parts) * 20000 + 1000, Msg{1, "01 Jan 90"});
    return MakeIndex(msgs);
}

// Write-back and read-ahead calls that fail with FlushErrno, the first one
// of the kind FlushFails picks (or all of them with FlushFailsAlways).
enum class FlushCall { Start, Advice };
FlushCall FlushFails = FlushCall::Start;
int FlushErrno = 0;
bool FlushFailed = false;
bool FlushFailsAlways = false;

bool FlushFailsNow(FlushCall kind) {
    if (kind != FlushFails || (FlushFailed && !FlushFailsAlways)) return false;
    FlushFailed = true;
    errno = FlushErrno;
    return true;
}

// (One write-back per pass is enough: a failing one is the first.)
TEST_P(FaultTest, FailingWriteBackOrReadAheadIsAnErrorUnlessTheFileSystemCannotDoIt) {
    const std::string index = FlushedIndex(1);
    struct Case {
        FlushCall Kind;
        int Errno;
        int Code;
    };
    const Case cases[] = {
        {FlushCall::Start, EIO, DosDiskWriteError},    {FlushCall::Start, ENOSPC, DosDiskWriteError},
        {FlushCall::Advice, EIO, DosDiskReadError},    {FlushCall::Start, EINVAL, 0},
        {FlushCall::Start, ENOSYS, 0},                 {FlushCall::Start, ESPIPE, 0},
        {FlushCall::Start, ENOTSUP, 0},                {FlushCall::Advice, EINVAL, 0},
        {FlushCall::Advice, ESPIPE, 0},
    };
    fs::path top = fs::current_path();
    int n = 0;
    for (const Case& c : cases) {
        for (bool always : {false, true}) {
            if (always && c.Code != 0) continue;
            SCOPED_TRACE("case " + std::to_string(n) + ": errno " + std::to_string(c.Errno) +
                         (always ? " every time" : " once"));
            fs::path dir = top / ("case" + std::to_string(n++));
            fs::create_directories(dir);
            fs::current_path(dir);
            Board(VexlorTest::Settings({{30, 30, 0, 10}}), index);
            FlushFails = c.Kind;
            FlushErrno = c.Errno;
            FlushFailed = false;
            FlushFailsAlways = always;
            DosHost.WriteBack = [](int h, int64_t o, int64_t l) {
                return FlushFailsNow(FlushCall::Start) ? -1 : DosHostDefault.WriteBack(h, o, l);
            };
            DosHost.Advise = [](int h, int64_t o, int64_t l, int a) {
                return FlushFailsNow(FlushCall::Advice) ? -1 : DosHostDefault.Advise(h, o, l, a);
            };
            EXPECT_EQ(RunInChild(), c.Code);
            HostAgain();
            std::string now = ReadFile("MSGS/MESSAGES.PTR");
            ASSERT_EQ(now.size(), index.size());
            if (c.Code != 0) {
                EXPECT_TRUE(SameBytes(now, index));
            } else {
                EXPECT_EQ(now[IsDeletedOffset], 1);
                EXPECT_EQ(now[now.size() - IndexRecordSize + IsDeletedOffset], 1);
            }
            EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$$"));
            EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$1"));
            fs::current_path(top);
            fs::remove_all(dir);
        }
    }
}

// Each write-back call of one pass's work file, in order.
struct WriteBackCall {
    int Handle;
    int64_t Offset, Length;
};
std::vector<WriteBackCall> WriteBacks;

TEST_P(FaultTest, WriteBackFollowsTheCopyPartByPart) {
    Board(VexlorTest::Settings({{30, 30, 0, 10}}), FlushedIndex());
    WriteBacks.clear();
    DosHost.WriteBack = [](int h, int64_t o, int64_t l) {
        EXPECT_EQ(h, Deletion.WorkFile.Handle);
        // Never more than what was written, and never "to the end" (0).
        EXPECT_GT(l, 0);
        EXPECT_LE(uint64_t(o + l), Deletion.Replacement.CopiedRecords * IndexRecordSize);
        WriteBacks.push_back({h, o, l});
        return DosHostDefault.WriteBack(h, o, l);
    };
    WholeRun();
    DosHost = DosHostDefault;
    // Three parts of about 8 MB in each pass, one after the other from the
    // start of the work file, each ending on a 64 KiB boundary.
    ASSERT_EQ(WriteBacks.size(), 6u);
    for (size_t i = 0; i < WriteBacks.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        const WriteBackCall& c = WriteBacks[i];
        EXPECT_EQ(c.Offset, i % 3 == 0 ? 0 : WriteBacks[i - 1].Offset + WriteBacks[i - 1].Length);
        EXPECT_GE(c.Length, 8000000);
        EXPECT_LE(c.Length, 8400000);
        EXPECT_EQ((c.Offset + c.Length) % 65536, 0);
    }
}

// A small file system of its own, mounted for the test.
struct FullDiskTest : CopyingRunTest {
    fs::path Mount;
    bool Mounted = false;

    void MountTmpfs(const char* size) {
        Mount = Dir / "disk";
        fs::create_directories(Mount);
        std::string options = std::string("size=") + size;
        if (mount("tmpfs", Mount.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); the full-disk case is not shown";
        }
        Mounted = true;
        fs::current_path(Mount);
    }
    void TearDown() override {
        fs::current_path(Dir);
        if (Mounted) umount2(Mount.c_str(), MNT_DETACH);
        RunTest::TearDown();
    }
    static uint64_t FreeBytes() {
        struct statvfs s {};
        statvfs(".", &s);
        return uint64_t(s.f_bavail) * s.f_frsize;
    }
};

// 2000 records: 830,000 bytes.
std::string BigIndex() {
    std::vector<Msg> msgs(2000, Msg{1, "01 Jan 90"});
    for (size_t i = 0; i < msgs.size(); i += 3) msgs[i].Date = "06 Jul 90";
    return MakeIndex(msgs);
}

void MakeBigBoard() {
    WriteFile("VEXLOR11.CFG", VexlorTest::Settings({{30, 30, 0, 10}}));
    WriteFile("CONFIG.BBS", ConfigBbs("MSGS/"));
    WriteFile("MSGS/MESSAGES.PTR", BigIndex());
}

TEST_P(FullDiskTest, NoRoomForTheFirstWorkFile) {
    MountTmpfs("1200k");
    if (!Mounted) return;
    MakeBigBoard();
    uint64_t before = FreeBytes();
    EXPECT_EQ(RunInChild(), DosDiskWriteError);
    EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), BigIndex()));
    EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$$"));
    EXPECT_GE(FreeBytes() + 16384, before);  // the room is given back (give or take the log)
}

// The board takes the room while pass 2 runs: before pass 2 sets room aside
// for its work file, or (where the file system sets none aside) before its
// first write.
bool Filled = false;
bool ReserveRefused = false;

void FillDiskBeforeCountPass(int h) {
    if (!Filled && h == Deletion.WorkFile.Handle && Deletion.WorkFile.Name.find("$$1") != std::string::npos) {
        Filled = true;
        uint64_t room = FullDiskTest::FreeBytes();
        FILE* filler = std::fopen("FILLER.DAT", "wb");
        std::string chunk(4096, 'f');
        for (uint64_t done = 0; filler && done + 100000 < room; done += chunk.size())
            if (std::fwrite(chunk.data(), 1, chunk.size(), filler) != chunk.size()) break;
        if (filler) std::fclose(filler);
    }
}

TEST_P(FullDiskTest, DiskFillsDuringTheSecondPass) {
    MountTmpfs("2500k");
    if (!Mounted) return;
    MakeBigBoard();
    // The result of pass 1, from a run elsewhere.
    std::string pass1;
    {
        fs::path here = fs::current_path();
        fs::path elsewhere = Dir / "elsewhere";
        fs::create_directories(elsewhere);
        fs::current_path(elsewhere);
        MakeBigBoard();
        PrepareToday();
        OpenMessageBase();
        AgePass();
        WriteRunReport();
        pass1 = ReadFile("MSGS/MESSAGES.PTR");
        RecordClose(Deletion.IndexFile);
        RecordClose(Deletion.WorkFile);
        fs::current_path(here);
    }
    ASSERT_TRUE(pass1 != BigIndex());
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "no room set aside: the disk fills before the first write" : "before the room is set aside");
        MakeBigBoard();
        fs::remove("FILLER.DAT");
        Filled = false;
        ReserveRefused = refused;
        DosHost.Reserve = [](int h, int64_t o, int64_t l) {
            if (ReserveRefused) {
                errno = EOPNOTSUPP;
                return -1;
            }
            FillDiskBeforeCountPass(h);
            return DosHostDefault.Reserve(h, o, l);
        };
        DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {
            FillDiskBeforeCountPass(h);
            return DosHostDefault.Write(h, b, n);
        };
        if (GetParam() == Copying::InTheKernel)
            DosHost.KernelCopy = [](int to, int from, int64_t* at, size_t n) -> int64_t {
                FillDiskBeforeCountPass(to);
                return DosHostDefault.KernelCopy(to, from, at, n);
            };
        EXPECT_EQ(RunInChild(), DosDiskWriteError);
        HostAgain();
        EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), pass1));
        EXPECT_FALSE(fs::exists("MSGS/MESSAGES.$$1"));
    }
}

INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(FullDiskTest);

}  // namespace

namespace {

// Another program puts a file of its own at the work file's name while pass
// 1 runs: the run must not rename it over the index, and leaves it be.
int SwapWorkFileOnSync(int h) {
    static bool swapped = false;
    if (!swapped && h == Deletion.WorkFile.Handle) {
        swapped = true;
        WriteFile("MSGS/OTHER.TMP", "another program's file");
        std::rename("MSGS/OTHER.TMP", "MSGS/MESSAGES.$$$");
    }
    return DosHostDefault.Fsync(h);
}

TEST_P(FaultTest, AWorkFileThatIsNotTheRunsOwnIsNeverRenamed) {
    MakeFaultBoard();
    DosHost.Fsync = SwapWorkFileOnSync;
    EXPECT_EQ(RunInChild(), ExitWriterInTheWay);
    DosHost = DosHostDefault;
    EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), FaultIndex()));
    EXPECT_EQ(ReadFile("MSGS/MESSAGES.$$$"), "another program's file");
}

}  // namespace
