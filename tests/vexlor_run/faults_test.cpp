// Failing file operations and full disks: the run ends with the DOS code,
// and MESSAGES.PTR is always one whole version of the index.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <set>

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
uint32_t Calls = 0;
uint32_t FailAt = 0;

bool Failing() {
    if (++Calls != FailAt) return false;
    errno = EIO;
    return true;
}

// Every call of the table counts, name lookup and owner keeping included;
// where the run is to read and write, the kernel's copy is refused.
DosHostCalls MakeCountingCalls(Copying way) {
    DosHostCalls c = DosHostDefault;
    c.Open = [](const char* p, int f, unsigned m) { return Failing() ? -1 : DosHostDefault.Open(p, f, m); };
    c.Read = [](int h, void* b, size_t n) -> int64_t { return Failing() ? -1 : DosHostDefault.Read(h, b, n); };
    c.Write = [](int h, const void* b, size_t n) -> int64_t {
        return Failing() ? -1 : DosHostDefault.Write(h, b, n);
    };
    c.Close = [](int h) { return Failing() ? (DosHostDefault.Close(h), -1) : DosHostDefault.Close(h); };
    c.Fsync = [](int h) { return Failing() ? -1 : DosHostDefault.Fsync(h); };
    c.Rename = [](const char* a, const char* b) { return Failing() ? -1 : DosHostDefault.Rename(a, b); };
    c.Unlink = [](const char* p) { return Failing() ? -1 : DosHostDefault.Unlink(p); };
    c.Seek = [](int h, int64_t o, int w) -> int64_t { return Failing() ? -1 : DosHostDefault.Seek(h, o, w); };
    c.Truncate = [](int h, int64_t l) { return Failing() ? -1 : DosHostDefault.Truncate(h, l); };
    // The look at other processes' open files (a followed name under /proc)
    // is left out: it makes as many calls as there are processes.
    c.StatPath = [](const char* p, FileIdentity* i) {
        return !std::string_view(p).starts_with("/proc/") && Failing() ? -1 : DosHostDefault.StatPath(p, i);
    };
    c.StatLink = [](const char* p, FileIdentity* i) { return Failing() ? -1 : DosHostDefault.StatLink(p, i); };
    c.StatHandle = [](int h, FileIdentity* i) { return Failing() ? -1 : DosHostDefault.StatHandle(h, i); };
    c.OpenFolder = [](const char* p) -> void* { return Failing() ? nullptr : DosHostDefault.OpenFolder(p); };
    c.ReadFolder = [](void* d) -> const char* { return Failing() ? nullptr : DosHostDefault.ReadFolder(d); };
    c.ChangeOwner = [](int h, uint32_t o, uint32_t g) { return Failing() ? -1 : DosHostDefault.ChangeOwner(h, o, g); };
    c.ChangeMode = [](int h, uint32_t m) { return Failing() ? -1 : DosHostDefault.ChangeMode(h, m); };
    c.SetBlocking = [](int h) { return Failing() ? -1 : DosHostDefault.SetBlocking(h); };
    c.Flock = [](int h, int o) { return Failing() ? -1 : DosHostDefault.Flock(h, o); };
    c.WholeFileLock = [](int h, int t) { return Failing() ? -1 : DosHostDefault.WholeFileLock(h, t); };
    c.RealPath = [](const char* p, std::string* r) { return Failing() ? -1 : DosHostDefault.RealPath(p, r); };
    c.SleepMs = [](uint32_t) { return 0; };  // nobody else writes here: no need to wait
    c.WriteBack = [](int h, int64_t o, int64_t l) { return Failing() ? -1 : DosHostDefault.WriteBack(h, o, l); };
    c.Advise = [](int h, int64_t o, int64_t l, int a) { return Failing() ? -1 : DosHostDefault.Advise(h, o, l, a); };
    c.Reserve = [](int h, int64_t o, int64_t l) { return Failing() ? -1 : DosHostDefault.Reserve(h, o, l); };
    c.WriteAt = [](int h, const void* b, size_t n, int64_t o) -> int64_t {
        return Failing() ? -1 : DosHostDefault.WriteAt(h, b, n, o);
    };
    if (way == Copying::InTheKernel)
        c.KernelCopy = [](int t, int f, int64_t* o, size_t n) -> int64_t {
            return Failing() ? -1 : DosHostDefault.KernelCopy(t, f, o, n);
        };
    else
        c.KernelCopy = [](int, int, int64_t*, size_t) -> int64_t {
            errno = EINVAL;
            return -1;
        };
    return c;
}

using FaultTest = CopyingRunTest;
INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(FaultTest);

// The sweep over every host call runs in parts side by side (CTest runs
// each in a process of its own); part p fails the calls n with n % parts = p.
struct FaultSweep : RunTest, ::testing::WithParamInterface<std::tuple<Copying, int>> {};
constexpr int FaultSweepParts = 4;

TEST_P(FaultSweep, EveryFailingHostCallLeavesAWholeIndex) {
    fs::path top = fs::current_path();
    fs::create_directories("clean");
    fs::current_path("clean");
    MakeFaultBoard();
    const DosHostCalls counting = MakeCountingCalls(std::get<0>(GetParam()));
    DosHost = counting;
    Calls = 0;
    FailAt = 0;
    Versions v = RunCleanly();
    uint32_t total = Calls;
    RecordProperty("HostCalls", int(total));
    ASSERT_TRUE(v.Old != v.Pass1 && v.Pass1 != v.Final);
    fs::current_path(top);

    const std::set<int> codes = {DosOk, 5, DosDiskReadError, DosDiskWriteError};
    for (uint32_t n = 1; n <= total; ++n) {
        if (int(n % FaultSweepParts) != std::get<1>(GetParam())) continue;
        SCOPED_TRACE("host call " + std::to_string(n) + " of " + std::to_string(total) + " fails");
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

INSTANTIATE_TEST_SUITE_P(Part, FaultSweep, ::testing::Combine(BothWaysOfCopying, ::testing::Range(0, FaultSweepParts)),
                         [](const ::testing::TestParamInfo<std::tuple<Copying, int>>& part) {
                             return CopyingName(std::get<0>(part.param)) + std::to_string(std::get<1>(part.param));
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
