// A board that writes the index at the awkward moments of a run: when the
// run starts, while a pass reads, just before a replacement (opening the
// old index by name, or putting a new index in place itself), slowly, twice,
// through a mapping, with its file's time set back, on whole-second
// timestamps, or where the run cannot see the board's process. The run ends
// with 0 and the index a clean run would make of what the board wrote, or
// with 76, the board's write present and the logs saying the result was not
// applied. Never 0 with a write lost or a count that ignores the board.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/vexlor_run/run_fixture.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"

namespace {

enum class Kind { Append, Mark, Byte };
enum class When { AtStart, DuringPass1, DuringPass2, AtExchange1, AtExchange2, RenameAtExchange1 };
enum Style : unsigned { Plain = 0, Slow = 1, Twice = 2, TimeBack = 4, Mapped = 8 };
enum Host : unsigned { Normal = 0, WholeSeconds = 1, Invisible = 2 };

struct WitnessCase {
    const char* Name;
    When At;
    Kind What;
    size_t Record;
    unsigned How = Plain;
    unsigned Hosting = Normal;
};

constexpr size_t BoardByte = 100;
constexpr uint16_t Maximum = 100;

// Area 1 has surplus over its maximum of 100; record 0 is too old; records 5
// and 250 have dates no repair reads.
std::vector<Msg> BoardMessages(size_t count) {
    std::vector<Msg> msgs(count, Msg{1, "06 Jul 90"});
    msgs[0].Date = "01 Jan 90";
    if (count > 250) msgs[5].Date = msgs[250].Date = "garbage";
    return msgs;
}

std::string BoardRecord() {
    std::string r = MakeRecord(Msg{0, "07 Jul 90"}, 999);
    r.replace(0, 5, "BOARD");
    return r;
}

// The board's change, made to bytes in memory.
void Apply(const WitnessCase& c, std::string& index) {
    if (c.What == Kind::Append) index += BoardRecord();
    if (c.What == Kind::Mark) index[c.Record * IndexRecordSize + IsDeletedOffset] = 1;
    if (c.What == Kind::Byte) index[c.Record * IndexRecordSize + BoardByte] = 'B';
}

WitnessCase Current;
bool Done = false;
bool NoLease = false;
int BlockReads = 0;
// The kernel's copies of the run's child, counted where the parent sees them.
int* const Sends = static_cast<int*>(mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
const char* IndexName = "MSGS/MESSAGES.PTR";

// The board's change, made through a handle of its own.
void BoardWrite(int fd) {
    struct stat before {};
    fstat(fd, &before);
    if (Current.How & Slow) usleep(100000);
    for (int n = 0; n < ((Current.How & Twice) ? 2 : 1); ++n) {
        if (n) usleep(2000);
        if (Current.What == Kind::Append) {
            std::string r = BoardRecord();
            if (n == 0 && pwrite(fd, r.data(), r.size(), lseek(fd, 0, SEEK_END)) != ssize_t(r.size())) _exit(2);
            continue;
        }
        char one = Current.What == Kind::Mark ? 1 : 'B';
        off_t at = off_t(Current.Record * IndexRecordSize + (Current.What == Kind::Mark ? IsDeletedOffset : BoardByte));
        if (Current.How & Mapped) {
            void* map = mmap(nullptr, size_t(before.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) _exit(3);
            static_cast<char*>(map)[at] = one;
            msync(map, size_t(before.st_size), MS_SYNC);
            munmap(map, size_t(before.st_size));
        } else if (pwrite(fd, &one, 1, at) != 1) {
            _exit(2);
        }
    }
    if (Current.How & TimeBack) {
        timespec times[2] = {before.st_atim, before.st_mtim};
        futimens(fd, times);
    }
}

// A board process that opens the index by name (waiting in its open while
// the run holds its lease), writes, and closes it.
// Each board process holds a shared lock on this file for as long as it
// lives, so that a test can wait for every board to be done.
const char* BoardsRunning = "BOARDS.RUNNING";

void AwaitBoards() {
    int fd = open(BoardsRunning, O_RDWR | O_CREAT, 0644);
    flock(fd, LOCK_EX);
    close(fd);
}

// A board process of its own. It lets go of the handles it was born with
// (the run's among them: a work file open for writing in two processes
// could not be leased) before its caller goes on.
pid_t ForkBoard(int keep = -1) {
    std::fflush(nullptr);
    int running = open(BoardsRunning, O_RDWR | O_CREAT, 0644);
    flock(running, LOCK_SH);
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        for (int other = 3; other < 1024; ++other)
            if (other != running && other != ready[1] && other != keep) close(other);
        if (write(ready[1], "", 1) != 1) _exit(4);
        close(ready[1]);
        return 0;
    }
    close(running);
    close(ready[1]);
    char byte;
    if (read(ready[0], &byte, 1) != 1) pid = -1;
    close(ready[0]);
    return pid;
}

// `opened`, when given, receives a pipe that the board writes to once its
// open has returned.
pid_t StartBoard(bool holdFirst = false, int* opened = nullptr) {
    int told[2] = {-1, -1};
    if (opened && pipe(told) != 0) return -1;
    pid_t pid = ForkBoard(told[1]);
    if (pid == 0) {
        int fd = open(IndexName, O_RDWR);
        if (fd < 0) _exit(1);
        if (opened && write(told[1], "", 1) != 1) _exit(4);
        if (holdFirst) usleep(300000);
        BoardWrite(fd);
        close(fd);
        _exit(0);
    }
    if (opened) {
        close(told[1]);
        *opened = told[0];
    }
    return pid;
}

// Just before the run puts a work file in place, whether by an exchange or
// by a rename: the board opens the old index by name, or renames a new
// index of its own over it.
void BesideTheReplacement(const char* from) {
    if (Current.At != When::AtExchange1 && Current.At != When::AtExchange2 && Current.At != When::RenameAtExchange1)
        return;
    std::string work = Current.At == When::AtExchange2 ? "MESSAGES.$$1" : "MESSAGES.$$$";
    if (Done || std::string(from).find(work) == std::string::npos) return;
    Done = true;
    if (Current.At == When::RenameAtExchange1) {
        std::ifstream in(IndexName, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        Apply(Current, bytes);
        std::ofstream("MSGS/BOARD.NEW", std::ios::binary) << bytes;
        rename("MSGS/BOARD.NEW", IndexName);
        return;
    }
    if (NoLease) {
        // Nothing holds the board's open back: until it has the old index.
        int opened = -1;
        StartBoard(false, &opened);
        char byte;
        if (read(opened, &byte, 1) != 1) return;
        close(opened);
        return;
    }
    StartBoard();
    // Until the board waits in its open of the old index (up to 10 s).
    for (int i = 0; i < 20000 && !AnOpenerWaits(); ++i) usleep(500);
}

int ExchangeHook(int ff, const char* from, int tf, const char* to) {
    BesideTheReplacement(from);
    return DosHostDefault.Exchange(ff, from, tf, to);
}

int RenameHook(const char* from, const char* to) {
    BesideTheReplacement(from);
    return DosHostDefault.Rename(from, to);
}

// The board writes once the pass has copied a block.
int64_t ReadHook(int handle, void* buffer, size_t count) {
    if (count == RecordsPerBlock * IndexRecordSize && !Done) {
        ++BlockReads;
        int first = Current.At == When::DuringPass1 ? 2 : 0;
        // Pass 2 reads its index after pass 1's three blocks and one short read.
        if (Current.At == When::DuringPass2) first = 6;
        if (first && BlockReads == first) {
            Done = true;
            StartBoard();
            // Under the lease: until the board waits in its open (up to 10 s),
            // so that the pass meets it at its next block.
            for (int i = 0; i < 20000 && !NoLease && !AnOpenerWaits(); ++i) usleep(500);
        }
    }
    return DosHostDefault.Read(handle, buffer, count);
}

int64_t ToWholeSeconds(int64_t ns) { return ns / 2000000000 * 2000000000; }

int StatHandleHook(int handle, FileIdentity* identity) {
    int r = DosHostDefault.StatHandle(handle, identity);
    identity->ModifiedNs = ToWholeSeconds(identity->ModifiedNs);
    return r;
}

int StatPathHook(const char* path, FileIdentity* identity) {
    int r = DosHostDefault.StatPath(path, identity);
    identity->ModifiedNs = ToWholeSeconds(identity->ModifiedNs);
    return r;
}

int StatLinkHook(const char* path, FileIdentity* identity) {
    int r = DosHostDefault.StatLink(path, identity);
    identity->ModifiedNs = ToWholeSeconds(identity->ModifiedNs);
    return r;
}

void InstallHooks(const WitnessCase& c, Copying way) {
    Current = c;
    Done = false;
    BlockReads = 0;
    *Sends = 0;
    if (way == Copying::InTheKernel)
        DosHost.KernelCopy = [](int to, int from, int64_t* at, size_t n) -> int64_t {
            ++*Sends;
            return DosHostDefault.KernelCopy(to, from, at, n);
        };
    DosHost.Exchange = ExchangeHook;
    DosHost.Rename = RenameHook;
    DosHost.Read = ReadHook;
    if (c.Hosting & WholeSeconds) {
        DosHost.StatHandle = StatHandleHook;
        DosHost.StatPath = StatPathHook;
        DosHost.StatLink = StatLinkHook;
    }
    // The look at the processes finds none.
    if (NoLease) DosHost.SetLease = [](int, int) { errno = EACCES; return -1; };
    if (c.Hosting & Invisible)
        DosHost.OpenFolder = [](const char* path) -> void* {
            if (std::string_view(path).starts_with("/proc")) {
                errno = ENOENT;
                return nullptr;
            }
            return DosHostDefault.OpenFolder(path);
        };
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
}

// Each case runs for both ways of copying: the kernel's copy of windows of
// the index ahead of the block loop, and reading and writing every block.
struct WitnessTest : CopyingRunTest {
    std::string Settings = VexlorTest::Settings({{30, 30, 0, Maximum}});

    // What a run over the index as the board left it makes, reading and
    // writing every block.
    void Clean(const std::string& index, std::string& result, std::string& report) {
        Board(Settings, index);
        std::filesystem::remove("MSGERR.LOG");
        CopyBy(Copying::ReadAndWrite);
        ASSERT_EQ(RunInChild(), 0);
        CopyBy(GetParam());
        result = ReadFile(IndexName);
        report = ReadFile("VEXLOR.LOG");
    }

    void Check(const WitnessCase& c) {
        SCOPED_TRACE(c.Name);
        std::string index = MakeIndex(BoardMessages(300)), changed = index, want, wantReport;
        Apply(c, changed);
        Clean(changed, want, wantReport);
        Board(Settings, index);
        std::filesystem::remove("MSGERR.LOG");
        InstallHooks(c, GetParam());
        pid_t holder = c.At == When::AtStart ? StartBoard(true) : 0;
        int code = RunInChild();
        HostAgain();
        if (holder) waitpid(holder, nullptr, 0);
        // Only under the lease may the kernel copy: without it the pass
        // cannot prove that what was copied is what it judged.
        if (GetParam() == Copying::InTheKernel && !NoLease)
            EXPECT_GT(*Sends, 0) << "the kernel copied nothing";
        else
            EXPECT_EQ(*Sends, 0);
        // A board may write the final index after the run has ended.
        AwaitBoards();
        std::string got = ReadFile(IndexName);
        ASSERT_TRUE(code == 0 || code == ExitWriterInTheWay) << code;
        EXPECT_FALSE(std::filesystem::exists("MSGS/MESSAGES.$$$"));
        EXPECT_FALSE(std::filesystem::exists("MSGS/MESSAGES.$$1"));
        if (code == 0) {
            EXPECT_TRUE(SameBytes(got, want)) << "the board's write, or a count that follows it, is missing";
            EXPECT_EQ(ReadFile("VEXLOR.LOG"), wantReport);
        } else {
            std::string mine = got;
            Apply(c, mine);
            EXPECT_EQ(got, mine) << "ended with 76, yet the board's write is not in the index";
            EXPECT_NE(ReadFile("VEXLOR.LOG").find("This run's result was not applied"), std::string::npos);
        }
        EXPECT_EQ(Count(ReadFile("MSGERR.LOG"), "has a bad date!"), 2u) << "each bad date once";
    }
};

const WitnessCase AwkwardMoments[] = {
    {"holds the index open as the run starts, writes, closes", When::AtStart, Kind::Mark, 50},
    {"the same through a shared mapping", When::AtStart, Kind::Mark, 50, Mapped},
    {"marks a copied record during pass 1, setting its time back", When::DuringPass1, Kind::Mark, 50, TimeBack},
    {"changes a copied record during pass 1 on whole-second times", When::DuringPass1, Kind::Byte, 50, Plain,
     WholeSeconds},
    {"appends during pass 1 where the processes cannot be seen", When::DuringPass1, Kind::Append, 0, Plain,
     Invisible},
    // The kernel copied the record ahead of the pass before the board wrote.
    {"marks a record during pass 1 that the pass has yet to read", When::DuringPass1, Kind::Mark, 260},
    {"marks a record during pass 2: pass 2's surplus follows", When::DuringPass2, Kind::Mark, 120},
    {"slow open of the old index at pass 1's replacement", When::AtExchange1, Kind::Mark, 50, Slow},
    {"writes twice at pass 1's replacement", When::AtExchange1, Kind::Byte, 2, Twice},
    {"marks a live record at pass 1's replacement: pass 2 counts it", When::AtExchange1, Kind::Mark, 120},
    // Only a lease sees this one: a board that the look at the processes
    // cannot see, which opened the old index before the replacement and
    // writes after the run's last look.
    {"appends at pass 2's replacement, unseen", When::AtExchange2, Kind::Append, 0, Slow, Invisible},
    {"appends at pass 2's replacement", When::AtExchange2, Kind::Append, 0, Slow},
    {"puts its own new index in place at pass 1's replacement", When::RenameAtExchange1, Kind::Append, 0},
};

TEST_P(WitnessTest, EveryWriteOfTheBoardStaysAndTheCountsFollowIt) {
    for (const WitnessCase& c : AwkwardMoments) Check(c);
}

// A pass 1 that marks more records than the old list of changes could hold.
TEST_P(WitnessTest, AWriteAtTheReplacementOfAPassThatMarkedVeryManyIsKept) {
    std::vector<Msg> msgs(33000, Msg{1, "01 Jan 90"});
    std::string index = MakeIndex(msgs), changed = index, want, report;
    WitnessCase c{"very many marks", When::AtExchange1, Kind::Byte, 10};
    Apply(c, changed);
    Clean(changed, want, report);
    Board(Settings, index);
    InstallHooks(c, GetParam());
    int code = RunInChild();
    HostAgain();
    AwaitBoards();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(SameBytes(ReadFile(IndexName), want));
}

// A pass that waits for the board to close the index, after its work file
// was begun, and gives up after VEXLOR_WRITER_WAIT: no work file is left,
// and both logs say that the result was not applied.
TEST_P(WitnessTest, APassThatGivesUpWaitingLeavesNoWorkFileAndSaysSo) {
    std::string index = MakeIndex(BoardMessages(300));
    Board(Settings, index);
    std::filesystem::remove("MSGERR.LOG");
    setenv("VEXLOR_WRITER_WAIT", "1", 1);
    // The board opens during pass 1, writes, and keeps the index open for 3 s.
    InstallHooks({"", When::DuringPass1, Kind::Mark, 50}, GetParam());
    DosHost.Read = [](int handle, void* buffer, size_t count) -> int64_t {
        if (count == RecordsPerBlock * IndexRecordSize && !Done && ++BlockReads == 2) {
            Done = true;
            if (ForkBoard() == 0) {
                int fd = open(IndexName, O_RDWR);
                if (fd < 0) _exit(1);
                BoardWrite(fd);
                sleep(3);
                _exit(0);
            }
        }
        return DosHostDefault.Read(handle, buffer, count);
    };
    int code = RunInChild();
    HostAgain();
    unsetenv("VEXLOR_WRITER_WAIT");
    EXPECT_EQ(code, ExitWriterInTheWay);
    EXPECT_FALSE(std::filesystem::exists("MSGS/MESSAGES.$$$"));
    std::string mine = index;
    Apply(Current, mine);
    EXPECT_TRUE(SameBytes(ReadFile(IndexName), mine));
    EXPECT_NE(ReadFile("VEXLOR.LOG").find("This run's result was not applied"), std::string::npos);
    EXPECT_NE(ReadFile("MSGERR.LOG").find("This run's result was not applied"), std::string::npos);
    AwaitBoards();
}

}  // namespace

namespace {

// Where no lease can be had (the run is neither the index's owner nor root,
// or the file system has none): the run says so once and relies on what it
// can check; the cases those checks see still keep every write.
TEST_P(WitnessTest, WithoutALeaseTheChecksKeepWhatTheySee) {
    for (const WitnessCase& c : AwkwardMoments) {
        if ((c.Hosting & Invisible) && (c.How & Slow)) continue;  // what only a lease sees
        NoLease = true;
        Check(c);
        NoLease = false;
    }
}

INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(WitnessTest);

}  // namespace
