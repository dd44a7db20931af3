// The record locks and the look for writers, through the host-call table:
// what the kernel answers is put in the table, so every answer the code
// must handle can be given.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"
#include "tests/support/tempdir.h"

namespace {

// Checks file locking and the search for other writers by swapping entries of the global DosHost
// table for small lambdas. The lambdas capture nothing, so their scripts and records live in
// variables at file level, which the tests fill before the call and read after it. Locks are
// answered from a list of errno values under a clock that moves only when the code sleeps; the
// search sees a made-up /proc. DosHost outlives a test, so each test puts DosHostDefault back
// before it ends.
struct SharingTest : TempDirTest {};

// WholeFileLock answers from a script: each entry an errno (0: granted);
// past its end the last answer repeats. The clock moves 10 ms a sleep.
std::vector<int> LockAnswers;
// Index of the next answer, and also the number of lock calls made since ScriptLocks.
size_t LockCalls = 0;
// The lock type asked for in each call, in order, so that a test can tell read locks from write
// locks.
std::vector<int> LockTypes;
// Moves only through the scripted SleepMs, which makes the length of a wait exact and the test
// quick.
int64_t ClockMs = 0;

// Needs at least one answer, since the last one is found at size() - 1. It also clears the records
// of an earlier script, so it can be called once per case.
void ScriptLocks(std::vector<int> answers) {
    LockAnswers = std::move(answers);
    LockCalls = 0;
    LockTypes.clear();
    ClockMs = 0;
    DosHost.WholeFileLock = [](int, int type) {
        LockTypes.push_back(type);
        // With {EAGAIN, EACCES, 0} the first two calls fail and the third is granted, as is any
        // later one, because the index stops at 2.
        int e = LockAnswers[std::min(LockCalls++, LockAnswers.size() - 1)];
        if (e == 0) return 0;
        errno = e;
        return -1;
    };
    DosHost.MonotonicMs = [] { return ClockMs; };
    DosHost.SleepMs = [](uint32_t ms) {
        ClockMs += ms;
        return 0;
    };
}

// Tells three outcomes apart: the lock is held; others hold it and got turns false with no error;
// or the file system cannot lock, and the caller goes on with got true but Held false. Only an
// unexpected errno such as EIO comes back as an error code.
TEST_F(SharingTest, RecordLocksWaitForOthersAndGoOnWhereThereAreNone) {
    struct Case {
        const char* Name;
        std::vector<int> Answers;
        uint16_t Code;
        bool Got, Held;
    };
    const Case cases[] = {
        {"granted at once", {0}, DosOk, true, true},
        {"granted after others let go", {EAGAIN, EACCES, 0}, DosOk, true, true},
        {"others keep theirs past the wait", {EAGAIN}, DosOk, false, false},
        {"no record locks on this file system", {EINVAL}, DosOk, true, false},
        {"no locks left in the kernel", {ENOLCK}, DosOk, true, false},
        {"a failing lock call", {EIO}, DosDiskReadError, false, false},
    };
    WriteFile("INDEX.DAT", std::string(415, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FileLocks locks;
        ASSERT_EQ(FileLocksOpen(locks, "INDEX.DAT"), DosOk);
        EXPECT_TRUE(locks.CanWrite);
        // Scripted after the open, so LockTypes records the calls of FileLocksTake alone.
        ScriptLocks(c.Answers);
        // Starts as true so that a refusal must really clear it.
        bool got = true;
        EXPECT_EQ(FileLocksTake(locks, true, 100, got), c.Code);
        EXPECT_EQ(got, c.Got);
        EXPECT_EQ(locks.Held, c.Held);
        for (int type : LockTypes) EXPECT_EQ(type, F_WRLCK);
        // The wait ends at its time, not before: 100 ms of 10 ms sleeps.
        if (!c.Got && c.Code == DosOk) {
            EXPECT_EQ(ClockMs, 100);
        }
        // The real calls must be back before the close, which has a real file to let go of.
        DosHost = DosHostDefault;
        FileLocksClose(locks);
    }
}

TEST_F(SharingTest, AFileWeMayNotWriteIsLockedForReadingEvenWhenAnExclusiveLockIsAsked) {
    WriteFile("INDEX.DAT", std::string(415, 'x'));
    DosHost.Open = [](const char* p, int f, unsigned m) {
        // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out
        // and compared.
        if ((f & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return DosHostDefault.Open(p, f, m);
    };
    // Refused in the same way as Open, so the outcome does not depend on which of the two calls
    // the code opens the file with.
    DosHost.OpenAt = [](int d, const char* p, int f, unsigned m) {
        if ((f & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return DosHostDefault.OpenAt(d, p, f, m);
    };
    FileLocks locks;
    ASSERT_EQ(FileLocksOpen(locks, "INDEX.DAT"), DosOk);
    EXPECT_FALSE(locks.CanWrite);
    ScriptLocks({0});
    bool got = false;
    EXPECT_EQ(FileLocksTake(locks, true, 0, got), DosOk);
    EXPECT_TRUE(got);
    // One call, and for a read lock: the kernel refuses a write lock on a descriptor that is not
    // open for writing.
    EXPECT_EQ(LockTypes, std::vector<int>{F_RDLCK});
    DosHost = DosHostDefault;
    FileLocksClose(locks);
}

// A /proc of our own making: folders by path, small files by path, and the
// identity each /proc/PID/fd/N link leads to.
std::map<std::string, std::vector<std::string>> ProcFolders;
std::map<std::string, std::string> ProcFiles;
// StatPath answers from here; a path that is absent fails with EACCES.
std::map<std::string, FileIdentity> ProcLinks;
// A copy of a folder's names and the place reached in it. OpenFolder allocates it and CloseFolder
// deletes it.
struct Listing {
    std::vector<std::string> Names;
    size_t Next = 0;
};
// The text still unread for each open handle; reading takes it off the front.
std::map<int, std::string> OpenProcFiles;
int NextProcHandle = 1000;

// Puts the made-up /proc in the table. The maps are looked up at the time of each call, so they
// may be filled before or after this.
void InstallProc() {
    DosHost.ProcessId = [] { return 77; };
    DosHost.OpenFolder = [](const char* p) -> void* {
        auto it = ProcFolders.find(p);
        if (it == ProcFolders.end()) {
            errno = ENOENT;
            return nullptr;
        }
        return new Listing{it->second, 0};
    };
    DosHost.ReadFolder = [](void* d) -> const char* {
        auto* l = static_cast<Listing*>(d);
        // As with readdir, null means both the end and an error; a cleared errno marks the end.
        errno = 0;
        return l->Next < l->Names.size() ? l->Names[l->Next++].c_str() : nullptr;
    };
    DosHost.CloseFolder = [](void* d) {
        delete static_cast<Listing*>(d);
        return 0;
    };
    DosHost.StatPath = [](const char* p, FileIdentity* i) {
        auto it = ProcLinks.find(p);
        if (it == ProcLinks.end()) {
            errno = EACCES;  // another user's process
            return -1;
        }
        *i = it->second;
        return 0;
    };
    DosHost.Open = [](const char* p, int, unsigned) {
        if (!ProcFiles.count(p)) {
            errno = ENOENT;
            return -1;
        }
        // Copies the text, so a file opened again is read from its start.
        OpenProcFiles[NextProcHandle] = ProcFiles[p];
        return NextProcHandle++;
    };
    DosHost.Read = [](int h, void* b, size_t n) -> int64_t {
        std::string& text = OpenProcFiles[h];
        // Hands out at most what is left. Once the text is used up this is 0, the end of the file.
        size_t k = std::min(n, text.size());
        std::memcpy(b, text.data(), k);
        text.erase(0, k);
        return int64_t(k);
    };
    DosHost.Close = [](int h) {
        OpenProcFiles.erase(h);
        return 0;
    };
}

// Lists processes, follows their handles to an identity and reads the flags of a match. The
// entries self and abc are no process numbers and have no fd folder here.
TEST_F(SharingTest, TheLookForWritersFindsAnotherProcessWithTheFileOpenForWriting) {
    FileIdentity index;
    index.Device = 8;
    index.Inode = 4242;
    FileIdentity other = index;
    // Same device, different inode: a comparison of devices alone would wrongly match process 12.
    other.Inode = 99;
    struct Case {
        const char* Name;
        const char* Flags;  // of /proc/300/fdinfo/4, which leads to the index
        bool Found;
    };
    // The flags are octal and their last digit holds the access mode: 2 is read and write, 1 write
    // only, 0 read only. 0100002 therefore counts as a writer and 0100000 does not.
    const Case cases[] = {
        {"open for reading and writing", "flags:\t0100002\n", true},
        {"open for writing only", "flags:\t01\n", true},
        {"open for reading only", "flags:\t0100000\n", false},
        {"no flags line", "pos:\t0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ProcFolders = {{"/proc", {"self", "77", "300", "abc", "12"}},
                       {"/proc/77/fd", {"3"}},
                       {"/proc/300/fd", {"0", "4"}},
                       {"/proc/12/fd", {"5"}}};
        // Our own process (77) has the index open for writing too: it does
        // not count. Process 12 has another file open.
        ProcLinks = {{"/proc/77/fd/3", index}, {"/proc/300/fd/0", other}, {"/proc/300/fd/4", index},
                     {"/proc/12/fd/5", other}};
        ProcFiles = {{"/proc/77/fdinfo/3", "flags:\t02\n"},
                     {"/proc/300/fdinfo/4", c.Flags},
                     {"/proc/300/comm", "board\n"}};
        InstallProc();
        OpenWriter writer;
        // Reduced to found or not found, so the cases do not fix which other result is returned.
        EXPECT_EQ(DosLookForWriter(index, writer, 1000) == WriterLook::Found, c.Found);
        if (c.Found) {
            EXPECT_EQ(writer.Pid, 300);
            // The comm file ends in a newline, which must not be part of the command.
            EXPECT_EQ(writer.Command, "board");
        }
        DosHost = DosHostDefault;
    }
}

}  // namespace
