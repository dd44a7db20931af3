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
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/support/onaccess_hold.h"
#include "tests/vexlor_run/run_fixture.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"

namespace {

enum class Kind { Append, Mark, Byte, None, BadDate };
enum class When {
    AtStart, DuringPass1, EndOfPass1, DuringPass2, AtExchange1, AtExchange2, RenameAtExchange1,
    HeldAtExchange1, HeldAtExchange2,  // the board's open held by an on-access scanner just before
    RenameWithoutExchange,             // no exchange; the board's rename before the run's Step-th rename
    // The board found the index before the run and opens it for writing
    // during pass 2, when pass 1's result has taken its place: through a
    // handle it held (O_PATH), or through a second name of the file.
    HandleDuringPass2, SecondNameDuringPass2,
};
enum Style : unsigned { Plain = 0, Slow = 1, Twice = 2, TimeBack = 4, Mapped = 8 };
enum Host : unsigned { Normal = 0, WholeSeconds = 1, Invisible = 2 };

struct WitnessCase {
    const char* Name;
    When At;
    Kind What;
    size_t Record;
    unsigned How = Plain;
    unsigned Hosting = Normal;
    int Step = 0;
};

constexpr size_t BoardByte = 100;
const std::string BadDateField = std::string(1, char(7)) + "garbage";  // length byte and text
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
    if (c.What == Kind::BadDate) index.replace(c.Record * IndexRecordSize + DateTextOffset, BadDateField.size(), BadDateField);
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
        if (Current.What == Kind::None) continue;
        if (Current.What == Kind::Append) {
            std::string r = BoardRecord();
            if (n == 0 && pwrite(fd, r.data(), r.size(), lseek(fd, 0, SEEK_END)) != ssize_t(r.size())) _exit(2);
            continue;
        }
        if (Current.What == Kind::BadDate) {
            off_t at = off_t(Current.Record * IndexRecordSize + DateTextOffset);
            if (pwrite(fd, BadDateField.data(), BadDateField.size(), at) != ssize_t(BadDateField.size())) _exit(2);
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

// The board's own new index, made of the index as it stands (or, while no
// index stands, as the board read it a moment before), put in its place.
std::string ReadBefore;
void BoardPutsItsOwnIndex() {
    std::string bytes = std::filesystem::exists(IndexName) ? ReadFile(IndexName) : ReadBefore;
    Apply(Current, bytes);
    std::ofstream("MSGS/BOARD.NEW", std::ios::binary) << bytes;
    rename("MSGS/BOARD.NEW", IndexName);
}

OnAccessHold Hold;

// The board that found the index before the run talks through this socket:
// it says it has found the file, is told to write, and says it has written.
int FoundTalk = -1;
const char* SecondName = "BOARD.LNK";

bool FoundBefore(const WitnessCase& c) {
    return c.At == When::HandleDuringPass2 || c.At == When::SecondNameDuringPass2;
}

void StartBoardThatFoundTheIndex() {
    int talk[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, talk) != 0) return;
    if (Current.At == When::SecondNameDuringPass2 && link(IndexName, SecondName) != 0) return;
    if (ForkBoard(talk[1]) == 0) {
        int found = Current.At == When::HandleDuringPass2 ? open(IndexName, O_PATH) : -1;
        char byte = 0;
        if (write(talk[1], "f", 1) != 1 || read(talk[1], &byte, 1) != 1) _exit(4);
        std::string reopen = "/proc/self/fd/" + std::to_string(found);
        int fd = open(found >= 0 ? reopen.c_str() : SecondName, O_RDWR);
        if (fd < 0) _exit(1);
        BoardWrite(fd);
        close(fd);
        (void)!write(talk[1], "w", 1);
        _exit(0);
    }
    close(talk[1]);
    FoundTalk = talk[0];
    char byte;
    if (read(FoundTalk, &byte, 1) != 1) FoundTalk = -1;
}

// Tells that board to write, and waits until it waits in its open (the
// run's lease holds it) or has written.
void FoundBoardWrites() {
    if (write(FoundTalk, "w", 1) != 1) return;
    pollfd written{FoundTalk, POLLIN, 0};
    for (int i = 0; i < 10000 && !AnOpenerWaits() && poll(&written, 1, 1) == 0; ++i) {
    }
}

// Just before the run puts a work file in place, whether by an exchange or
// by a rename: the board opens the old index by name (its open perhaps held
// on the way by an on-access scanner), or renames a new index of its own
// over it.
void BesideTheReplacement(const char* from) {
    bool held = Current.At == When::HeldAtExchange1 || Current.At == When::HeldAtExchange2;
    if (Current.At != When::AtExchange1 && Current.At != When::AtExchange2 && Current.At != When::RenameAtExchange1 &&
        !held)
        return;
    bool second = Current.At == When::AtExchange2 || Current.At == When::HeldAtExchange2;
    std::string work = second ? "MESSAGES.$$1" : "MESSAGES.$$$";
    if (Done || std::string(from).find(work) == std::string::npos) return;
    Done = true;
    if (Current.At == When::RenameAtExchange1) return BoardPutsItsOwnIndex();
    if (held) {
        // The open has found the old index and waits in the scanner, before
        // any lease; the scanner lets it through at the run's next lease call.
        std::string why;
        HoldRule rule;
        rule.Except = getpid();
        if (!StartOnAccessHold("MSGS", rule, Hold, why)) _exit(9);
        StartBoard();
        AwaitHeldOpen(Hold);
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

int LeaseHook(int handle, int type) {
    int r = DosHostDefault.SetLease(handle, type);
    int error = errno;
    if (Hold.Pid > 0) StopOnAccessHold(Hold);
    errno = error;
    return r;
}

// Where the names cannot be exchanged: the board puts its own index in
// place just before the run's Step-th rename that names the index.
int RenamesBeside(int ff, const char* from, int tf, const char* to, int (*rename)(int, const char*, int, const char*)) {
    static int steps = 0;
    if (!Done && (std::string_view(from).ends_with("MESSAGES.PTR") || std::string_view(to).ends_with("MESSAGES.PTR"))) {
        if (++steps == Current.Step) {
            Done = true;
            steps = 0;
            BoardPutsItsOwnIndex();
        } else if (std::filesystem::exists(IndexName)) {
            ReadBefore = ReadFile(IndexName);
        }
    }
    return rename(ff, from, tf, to);
}

// The board writes once the pass has copied a block.
int64_t ReadHook(int handle, void* buffer, size_t count) {
    if (count == RecordsPerBlock * IndexRecordSize && !Done) {
        ++BlockReads;
        int first = Current.At == When::DuringPass1 ? 2 : 0;
        // The read that finds the end, after the three blocks.
        if (Current.At == When::EndOfPass1) first = 4;
        // Pass 2 reads its index after pass 1's three blocks and one short read.
        if (Current.At == When::DuringPass2 || FoundBefore(Current)) first = 6;
        if (first && BlockReads == first) {
            Done = true;
            if (FoundBefore(Current)) {
                FoundBoardWrites();
            } else {
                StartBoard();
                // Under the lease: until the board waits in its open (up to 10 s),
                // so that the pass meets it at its next block.
                for (int i = 0; i < 20000 && !NoLease && !AnOpenerWaits(); ++i) usleep(500);
            }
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
    DosHost.SetLease = LeaseHook;
    if (c.At == When::RenameWithoutExchange) {
        DosHost.Exchange = [](int, const char*, int, const char*) { errno = EINVAL; return -1; };
        DosHost.RenameAt = [](int ff, const char* from, int tf, const char* to) {
            return RenamesBeside(ff, from, tf, to, DosHostDefault.RenameAt);
        };
        DosHost.RenameNoReplace = [](int ff, const char* from, int tf, const char* to) {
            return RenamesBeside(ff, from, tf, to, DosHostDefault.RenameNoReplace);
        };
    }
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

// The record numbers of the log's bad-date entries, in the log's order.
std::vector<uint64_t> BadDatesLogged(const std::string& log) {
    std::vector<uint64_t> numbers;
    const std::string before = "     Message ";
    for (size_t at = 0; (at = log.find(before, at)) != std::string::npos; at += before.size())
        if (log.find(" has a bad date!\r\n", at) != std::string::npos)
            numbers.push_back(std::stoull(log.substr(at + before.size())));
    return numbers;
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
        if (FoundBefore(c)) StartBoardThatFoundTheIndex();
        int code = RunInChild();
        HostAgain();
        if (holder) waitpid(holder, nullptr, 0);
        if (FoundTalk >= 0) close(std::exchange(FoundTalk, -1));
        // Only under the lease may the kernel copy: without it the pass
        // cannot prove that what was copied is what it judged.
        if (GetParam() == Copying::InTheKernel && !NoLease)
            EXPECT_GT(*Sends, 0) << "the kernel copied nothing";
        else
            EXPECT_EQ(*Sends, 0);
        // A board may write the final index after the run has ended.
        AwaitBoards();
        std::filesystem::remove(SecondName);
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
        // Each record's bad date once, also when a pass ran again; and a
        // date the board spoilt in a record already copied, once it counts.
        std::vector<uint64_t> logged = BadDatesLogged(ReadFile("MSGERR.LOG")), wantLogged = {6, 251};
        if (c.What == Kind::BadDate && code == 0) wantLogged.push_back(c.Record + 1);
        std::sort(logged.begin(), logged.end());
        std::sort(wantLogged.begin(), wantLogged.end());
        EXPECT_EQ(logged, wantLogged) << "each bad date once";
    }
};

const WitnessCase AwkwardMoments[] = {
    {"holds the index open as the run starts, writes, closes", When::AtStart, Kind::Mark, 50},
    {"the same through a shared mapping", When::AtStart, Kind::Mark, 50, Mapped},
    {"marks a copied record during pass 1, setting its time back", When::DuringPass1, Kind::Mark, 50, TimeBack},
    {"changes a copied record during pass 1 on whole-second times", When::DuringPass1, Kind::Byte, 50, Plain,
     WholeSeconds},
    // After bad dates beyond it were logged.
    {"gives a copied record a bad date as pass 1 reaches the end", When::EndOfPass1, Kind::BadDate, 9},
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
    // Where the names cannot be exchanged, before the run moves the index
    // aside at each replacement.
    {"no exchange: its own index in place at pass 1's replacement", When::RenameWithoutExchange, Kind::Append, 0,
     Plain, Normal, 1},
    {"no exchange: its own index in place at pass 2's replacement", When::RenameWithoutExchange, Kind::Append, 0,
     Plain, Normal, 3},
    // The index pass 1's result replaced is written during pass 2: its
    // file is the index again, and pass 1 runs again over it.
    {"marks a live record during pass 2 through a handle it held before the run", When::HandleDuringPass2, Kind::Mark,
     120},
    {"appends during pass 2 through a second name of the index", When::SecondNameDuringPass2, Kind::Append, 0},
    {"changes a record during pass 2 through a second name, unseen", When::SecondNameDuringPass2, Kind::Byte, 50,
     Plain, Invisible},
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
    // The whole account in VEXLOR.LOG; the error log's entry is cut to 60
    // characters like every other.
    std::string report = ReadFile("VEXLOR.LOG");
    size_t at = report.find("This run's result was not applied");
    ASSERT_NE(at, std::string::npos);
    std::string full = report.substr(at, report.find("\r\n", at) - at);
    EXPECT_GT(full.size(), 60u);
    EXPECT_NE(ReadFile("MSGERR.LOG").find("\r\n     " + full.substr(0, 60) + "\r\n"), std::string::npos);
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


}  // namespace

namespace {

// An on-access scanner holds the board's open of the old index, which has
// found the file but not reached the lease, across the exchange: the kernel
// counts it as a writer, so the run's lease taken again is refused, and the
// run lets the board in as for any break.
TEST_P(WitnessTest, AnOpenHeldOnItsWayInAtTheReplacementIsLetIn) {
    std::filesystem::create_directories("MSGS");
    OnAccessHold probe;
    HoldRule rule;
    rule.Except = getpid();
    std::string why;
    if (!StartOnAccessHold("MSGS", rule, probe, why)) GTEST_SKIP() << why;
    StopOnAccessHold(probe);
    const WitnessCase held[] = {
        {"held open at pass 1's replacement, marks a live record", When::HeldAtExchange1, Kind::Mark, 120},
        {"held open at pass 1's replacement, appends", When::HeldAtExchange1, Kind::Append, 0},
        {"held open at pass 2's replacement, marks a live record", When::HeldAtExchange2, Kind::Mark, 120},
        {"held open at pass 2's replacement, appends", When::HeldAtExchange2, Kind::Append, 0},
    };
    for (const WitnessCase& c : held) Check(c);
}

Kind OpenerWrites = Kind::None;

// The board puts its own index in place at pass 1's replacement, and opens
// the index in the moment the run's work file stood at its name.
int ExchangeThenOpenTheNewIndex(int ff, const char* from, int tf, const char* to) {
    bool first = !Done && std::string_view(from).ends_with("MESSAGES.$$$");
    if (first) {
        Done = true;
        BoardPutsItsOwnIndex();
    }
    int r = DosHostDefault.Exchange(ff, from, tf, to);
    if (!first) return r;
    if (ForkBoard() == 0) {
        int fd = open(IndexName, O_RDWR);
        char one = 1;
        if (fd < 0 || (OpenerWrites == Kind::Mark && pwrite(fd, &one, 1, 50 * IndexRecordSize + IsDeletedOffset) != 1))
            _exit(1);
        close(fd);
        _exit(0);
    }
    for (int i = 0; i < 20000 && !AnOpenerWaits(); ++i) usleep(500);
    return r;
}

// The run swaps the names back and, before it lets go of its work file,
// lets that opener in: an open without a write lets it go on over the
// board's index; a write into the work file ends it with 76, that file kept.
TEST_P(WitnessTest, AnOpenerOfTheWorkFileInTheMomentItStoodInPlaceIsLetIn) {
    std::string index = MakeIndex(BoardMessages(300)), want, wantReport;
    Current = {"", When::RenameAtExchange1, Kind::Append, 0};
    std::string boards = index;
    Apply(Current, boards);
    Clean(boards, want, wantReport);
    for (Kind opener : {Kind::None, Kind::Mark}) {
        SCOPED_TRACE(opener == Kind::None ? "opens, writes nothing" : "marks a record");
        Board(Settings, index);
        InstallHooks(Current, GetParam());
        OpenerWrites = opener;
        DosHost.Exchange = ExchangeThenOpenTheNewIndex;
        int code = RunInChild();
        DosHost = DosHostDefault;
        AwaitBoards();
        if (opener == Kind::None) {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(SameBytes(ReadFile(IndexName), want));
            EXPECT_FALSE(std::filesystem::exists("MSGS/MESSAGES.$$$"));
            continue;
        }
        EXPECT_EQ(code, ExitWriterInTheWay);
        EXPECT_TRUE(SameBytes(ReadFile(IndexName), boards)) << "the board's own index";
        std::string kept = ReadFile("MSGS/MESSAGES.$$$");
        ASSERT_GT(kept.size(), 51 * IndexRecordSize);
        EXPECT_EQ(kept[50 * IndexRecordSize + IsDeletedOffset], 1) << "the board's write into the work file";
        EXPECT_NE(ReadFile("VEXLOR.LOG").find("kept as"), std::string::npos);
    }
}

// Where the names cannot be exchanged, the index's name is free for the
// moment between two renames; a board that puts its own index in place just
// then keeps it there, and the run ends with 76, the index it had moved
// kept at its work file's name.
TEST_P(WitnessTest, WithoutAnExchangeAnIndexPutInPlaceBetweenTheRenamesStays) {
    std::string index = MakeIndex(BoardMessages(300));
    for (int step : {2, 4}) {
        SCOPED_TRACE(step == 2 ? "pass 1's replacement" : "pass 2's replacement");
        Board(Settings, index);
        InstallHooks({"", When::RenameWithoutExchange, Kind::Append, 0, Plain, Normal, step}, GetParam());
        int code = RunInChild();
        DosHost = DosHostDefault;
        EXPECT_EQ(code, ExitWriterInTheWay);
        std::string board = ReadFile(IndexName);
        EXPECT_EQ(board.substr(board.size() - IndexRecordSize), BoardRecord()) << "the board's own index stays";
        const char* kept = step == 2 ? "MSGS/MESSAGES.$$$" : "MSGS/MESSAGES.$$1";
        EXPECT_EQ(ReadFile(kept).size(), index.size()) << "the index the run had moved aside";
        EXPECT_NE(ReadFile("VEXLOR.LOG").find("kept as"), std::string::npos);
    }
}

// Where the file system can neither exchange names nor rename without
// replacing, the run ends with 76 before it moves a name, and says which
// file system it was.
TEST_P(WitnessTest, AFileSystemThatCannotRenameSafelyEndsTheRunNamingIt) {
    std::string index = MakeIndex(BoardMessages(300));
    Board(Settings, index);
    DosHost.Exchange = [](int, const char*, int, const char*) { errno = EINVAL; return -1; };
    DosHost.RenameNoReplace = [](int, const char*, int, const char*) { errno = EINVAL; return -1; };
    DosHost.LinkAt = [](int, const char*, int, const char*) { errno = EPERM; return -1; };
    DosHost.FileSystemType = [](int, uint64_t* type) {
        *type = 0x65735546;
        return 0;
    };
    int code = RunInChild();
    DosHost = DosHostDefault;
    EXPECT_EQ(code, ExitWriterInTheWay);
    EXPECT_TRUE(SameBytes(ReadFile(IndexName), index));
    EXPECT_FALSE(std::filesystem::exists("MSGS/MESSAGES.$$$"));
    EXPECT_NE(ReadFile("VEXLOR.LOG").find("fuse (type 0x65735546)"), std::string::npos) << ReadFile("VEXLOR.LOG");
}

int64_t FakeNow = 0;
int LeaseCalls = 0;

// The run's waits for the board count together: each wait here stays
// within VEXLOR_WRITER_WAIT, all of them do not. (The clock moves 400 ms at
// each wait; two of every three leases are refused as while a writer has
// the index open.)
TEST_P(WitnessTest, AllWaitsForTheBoardTogetherStayWithinTheWriterWait) {
    std::string index = MakeIndex(BoardMessages(300));
    Board(Settings, index);
    setenv("VEXLOR_WRITER_WAIT", "1", 1);
    FakeNow = 0;
    LeaseCalls = 0;
    DosHost.MonotonicMs = [] { return FakeNow; };
    DosHost.Poll = [](int handle, int) {
        FakeNow += 400;
        return DosHostDefault.Poll(handle, 0);
    };
    DosHost.SetLease = [](int handle, int type) {
        char path[4096] = {};
        std::string fd = "/proc/self/fd/" + std::to_string(handle);
        bool isIndex = readlink(fd.c_str(), path, sizeof path - 1) > 0 && std::string_view(path).ends_with("MESSAGES.PTR");
        if (type == F_RDLCK && isIndex && ++LeaseCalls % 3 != 0) {
            errno = EAGAIN;
            return -1;
        }
        return DosHostDefault.SetLease(handle, type);
    };
    int code = RunInChild();
    DosHost = DosHostDefault;
    unsetenv("VEXLOR_WRITER_WAIT");
    EXPECT_EQ(code, ExitWriterInTheWay);
    EXPECT_TRUE(SameBytes(ReadFile(IndexName), index));
    std::string log = ReadFile("VEXLOR.LOG");
    EXPECT_NE(log.find("This run's result was not applied"), std::string::npos);
    EXPECT_NE(log.find("s for the board in all"), std::string::npos) << log;
}

// Without a lease, a look at the processes that takes more than its second
// (the clock moves 50 ms at each reading) is cut short and not made again;
// the run relies on its other checks and ends as a clean run does.
TEST_P(WitnessTest, ALookAtVeryManyProcessesIsCutShortOnceThenSkipped) {
    std::string index = MakeIndex(BoardMessages(300)), want, report;
    Clean(index, want, report);
    Board(Settings, index);
    FakeNow = 0;
    DosHost.SetLease = [](int, int) {
        errno = EACCES;
        return -1;
    };
    DosHost.MonotonicMs = [] { return FakeNow += 50; };
    DosHost.OpenFolder = [](const char* path) -> void* {
        if (std::string_view(path) == "/proc") std::ofstream("LOOKS", std::ios::app) << "*";
        return DosHostDefault.OpenFolder(path);
    };
    int code = RunInChild();
    DosHost = DosHostDefault;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(SameBytes(ReadFile(IndexName), want));
    EXPECT_EQ(ReadFile("LOOKS"), "*");
}

INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(WitnessTest);

}  // namespace
