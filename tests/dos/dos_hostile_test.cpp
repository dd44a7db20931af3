// Odd and hostile things at a file's name: FIFOs, devices, sockets, folders
// and links, files past 2^32 records, failing name lookups, closed standard
// handles and a file-size limit. Every open is refused or made safe at
// once; none waits.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console/console.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_text.h"
#include "platform/host/host.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using DosHostile = TempDirTest;

// What Make can put at a file's name before OpenAs tries to open it. The values also index the
// table in KindName, so a new kind needs a case in Make and a text at the same position in that
// table.
enum Kind { Fifo, Socket, Folder, LinkToDevice };

// Makes one odd thing in the test's current folder. A failing ASSERT returns from this function
// only, so the caller goes on, and the function has to return void for ASSERT to compile.
void Make(Kind kind, const char* name) {
    switch (kind) {
        case Fifo: ASSERT_EQ(mkfifo(name, 0666), 0); break;
        case Socket: {
            int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, name, sizeof a.sun_path - 1);
            // bind makes the socket's entry in the folder, and the entry stays after the handle is
            // closed. Nothing listens on it.
            ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            close(s);
            break;
        }
        case Folder: fs::create_directory(name); break;
        // The link leads to a device that yields zero bytes without end, so an open that followed
        // it would succeed and its reads would never reach an end of file.
        case LinkToDevice: fs::create_symlink("/dev/zero", name); break;
    }
}

const char* KindName(Kind k) {
    static const char* names[] = {"FIFO", "socket", "folder", "link to a device"};
    return names[k];
}

// The ways a program opens a file. The trace of a failing case prints the value as a number, from
// 0 for ReadRecords to 4 for CreateText.
enum Opening { ReadRecords, ReadText, AppendText, CreateRecords, CreateText };

// Tries one way of opening and returns the code of that open alone. Whatever came open is closed
// again, so the cases that succeed leak no handle; the codes of the closes are dropped.
uint16_t OpenAs(Opening how, const char* name) {
    RecordFile r;
    TextFile t;
    uint16_t code = DosOk;
    switch (how) {
        case ReadRecords: code = RecordOpenRead(r, name, 7); break;
        case ReadText: code = TextOpenRead(t, name); break;
        case AppendText: code = TextAppend(t, name); break;
        case CreateRecords: code = RecordCreate(r, name, 7); break;
        case CreateText: code = TextCreate(t, name); break;
    }
    // Only one of the two files was used, so each is closed only if it is open. The check on t
    // relies on a negative handle standing for a file that is not open.
    if (RecordIsOpen(r)) RecordClose(r);
    if (t.Handle >= 0) TextClose(t);
    return code;
}

// Each case makes the thing afresh, opens it and looks at what is left under the name. An open
// that waited, as a plain read open of a FIFO without a writer does, would hang here and not
// merely fail.
TEST_F(DosHostile, WhatIsNoPlainFileIsRefusedWithoutWaiting) {
    const struct {
        Kind What;
        Opening How;
        uint16_t Code;
        bool Stays;  // the thing at the name is still there afterwards
    } cases[] = {
        {Fifo, ReadRecords, DosAccessDenied, true},     {Fifo, ReadText, DosAccessDenied, true},
        {Fifo, AppendText, DosAccessDenied, true},      {Fifo, CreateRecords, DosAccessDenied, true},
        {Fifo, CreateText, DosAccessDenied, true},      {Socket, ReadRecords, DosAccessDenied, true},
        {Socket, AppendText, DosAccessDenied, true},    {Socket, CreateText, DosAccessDenied, true},
        {Folder, ReadText, DosAccessDenied, true},      {Folder, CreateText, DosAccessDenied, true},
        {LinkToDevice, ReadRecords, DosAccessDenied, true}, {LinkToDevice, ReadText, DosAccessDenied, true},
        // A link at a name that is made anew goes, and a plain file takes its place.
        {LinkToDevice, CreateRecords, DosOk, false},    {LinkToDevice, CreateText, DosOk, false},
        // The appended log is never written through a link.
        {LinkToDevice, AppendText, DosAccessDenied, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.What)) + ", opening " + std::to_string(int(c.How)));
        Make(c.What, "ODD.DAT");
        // The entry is in upper case and is asked for in lower case, so it has to be found without
        // regard to case. A create that missed it would make a second file and leave the odd thing
        // standing.
        EXPECT_EQ(OpenAs(c.How, "odd.dat"), c.Code);
        struct stat st {};
        // lstat looks at the entry itself and not at what a link leads to. After CreateRecords on
        // a link it finds a plain file, which matches Stays being false; after AppendText it still
        // finds the link, which matches true.
        ASSERT_EQ(lstat("ODD.DAT", &st), 0);
        EXPECT_EQ(!S_ISREG(st.st_mode), c.Stays);
        // The next case uses the same name, and mkfifo, bind and create_symlink all fail on a name
        // that is taken.
        fs::remove_all("ODD.DAT");
    }
}

TEST_F(DosHostile, AnOpenedFileIsLeftBlocking) {
    WriteFile("A.DAT", "abcdefg");
    RecordFile f;
    ASSERT_EQ(RecordOpenRead(f, "A.DAT", 7), DosOk);
    // However the open avoids waiting, the handle it gives out must not carry O_NONBLOCK. Opening
    // and making a file are checked separately.
    EXPECT_EQ(fcntl(f.Handle, F_GETFL) & O_NONBLOCK, 0);
    RecordClose(f);
    ASSERT_EQ(RecordCreate(f, "B.DAT", 7), DosOk);
    EXPECT_EQ(fcntl(f.Handle, F_GETFL) & O_NONBLOCK, 0);
    RecordClose(f);
}

TEST_F(DosHostile, LogsAreNeverWrittenThroughALink) {
    // Bytes follow the Ctrl-Z, the DOS end-of-text mark, so an append that cut the file or wrote
    // at the mark would change what is compared at the end.
    const std::string victim = std::string("keep this\r\n\x1A") + "tail";
    WriteFile("VICTIM", victim);
    fs::create_symlink("VICTIM", "APPEND.LOG");
    fs::create_symlink("NOWHERE", "DANGLING.LOG");
    fs::create_symlink("VICTIM", "NEW.LOG");
    TextFile t;
    EXPECT_EQ(TextAppend(t, "APPEND.LOG"), DosAccessDenied);
    // A link to nothing has to be refused as well: an open that may create and follows links would
    // make NOWHERE.
    EXPECT_EQ(TextAppend(t, "DANGLING.LOG"), DosAccessDenied);
    EXPECT_FALSE(fs::exists("NOWHERE"));
    ASSERT_EQ(TextCreate(t, "NEW.LOG"), DosOk);
    ASSERT_EQ(TextWriteLine(t, "report"), DosOk);
    ASSERT_EQ(TextClose(t), DosOk);
    EXPECT_FALSE(fs::is_symlink("NEW.LOG"));
    EXPECT_EQ(ReadFile("NEW.LOG"), "report\r\n");
    EXPECT_EQ(ReadFile("VICTIM"), victim);
    EXPECT_TRUE(fs::is_symlink("APPEND.LOG"));
}

// A bare rename would put the work file over a FIFO or a socket without complaint, and only the
// folder would stop it. The refusal therefore needs a look at the target first, and the work file
// must keep its name and bytes.
TEST_F(DosHostile, ReplaceRefusesATargetThatIsNoPlainFile) {
    for (Kind k : {Fifo, Socket, Folder}) {
        SCOPED_TRACE(KindName(k));
        Make(k, "TARGET.CFG");
        WriteFile("WORK.$$$", "new");
        EXPECT_EQ(DosReplace("WORK.$$$", "TARGET.CFG"), DosAccessDenied);
        EXPECT_EQ(ReadFile("WORK.$$$"), "new");
        EXPECT_FALSE(fs::is_regular_file("TARGET.CFG"));
        fs::remove_all("TARGET.CFG");
    }
}

TEST_F(DosHostile, OwnerKeepingNeverFollowsALinkAtTheWorkFile) {
    WriteFile("INDEX.PTR", "old");
    // The two modes differ on purpose. If the index's mode were applied through the link, VICTIM
    // would go from 0600 to 0666 and the check below would show it.
    ASSERT_EQ(chmod("INDEX.PTR", 0666), 0);
    WriteFile("VICTIM", "secret");
    ASSERT_EQ(chmod("VICTIM", 0600), 0);
    fs::create_symlink("VICTIM", "WORK.$$$");
    // The link itself takes the index's place; what it leads to keeps its
    // owner, permissions and bytes.
    EXPECT_EQ(DosReplace("WORK.$$$", "INDEX.PTR"), DosOk);
    EXPECT_TRUE(fs::is_symlink("INDEX.PTR"));
    struct stat st {};
    ASSERT_EQ(stat("VICTIM", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(ReadFile("VICTIM"), "secret");
}

TEST_F(DosHostile, FilesMadeByRootGoToTheFolderOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    fs::create_directory("BOARD");
    // User and group get different numbers, so that mixing them up would show.
    ASSERT_EQ(chown("BOARD", 65534, 65533), 0);
    // This folder stays root's own, so files made in it are expected to keep user 0 and group 0.
    fs::create_directory("ROOTS");
    RecordFile r;
    TextFile t;
    for (const char* folder : {"BOARD", "ROOTS"}) {
        SCOPED_TRACE(folder);
        std::string dir = folder;
        ASSERT_EQ(RecordCreate(r, dir + "/WORK.$$$", 7), DosOk);
        RecordClose(r);
        ASSERT_EQ(TextCreate(t, dir + "/NEW.LOG"), DosOk);
        TextClose(t);
        for (const char* name : {"/WORK.$$$", "/NEW.LOG"}) {
            struct stat st {};
            ASSERT_EQ(stat((dir + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, dir == "BOARD" ? 65534u : 0u) << name;
            EXPECT_EQ(st.st_gid, dir == "BOARD" ? 65533u : 0u) << name;
        }
    }
}

TEST_F(DosHostile, RecordCountsPastTwoToTheThirtySecond) {
    // A sparse file: no board is that large, but the count must not wrap.
    const uint64_t records = (uint64_t(1) << 32) + 100;
    int fd = open("HUGE.PTR", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Setting the length writes no data. The 4294967396 records of 415 bytes come to 1782411469340
    // bytes.
    int cut = ftruncate(fd, off_t(records * 415));
    // The error is kept before close, which may overwrite errno, because the skip message needs
    // it.
    int error = errno;
    close(fd);
    if (cut != 0) GTEST_SKIP() << "this file system holds no sparse file of 1.78 TB: " << std::strerror(error);
    RecordFile f;
    ASSERT_EQ(RecordOpenRead(f, "HUGE.PTR", 415), DosOk);
    EXPECT_EQ(f.Size, records);
    uint64_t size = 0;
    EXPECT_EQ(RecordFileSize(f, size), DosOk);
    EXPECT_EQ(size, records);
    std::vector<uint8_t> block(100 * 415);
    uint32_t got = 0;
    // Reads as many records as lie beyond 2^32. A count cut to 32 bits would be 100, and the file
    // would then seem to be at its end after this read.
    ASSERT_EQ(RecordRead(f, block.data(), 100, &got), DosOk);
    EXPECT_EQ(got, 100u);
    EXPECT_FALSE(RecordEof(f));  // 2^32 records still to come, not none
    RecordClose(f);
}

// Name lookup, the folder scan and the drive table go through the host-call
// table, so their failures are DOS codes like any other.
TEST_F(DosHostile, FailingLookupsGiveDosCodes) {
    WriteFile("lower.dat", "x");
    RecordFile f;
    // Each step breaks one host call with an errno, checks the resulting code and puts the whole
    // table back, so that one failure cannot hide the next.
    DosHost.StatLink = [](const char*, FileIdentity*) { errno = EIO; return -1; };
    EXPECT_EQ(RecordOpenRead(f, "lower.dat", 1), DosDiskReadError);
    DosHost = DosHostDefault;
    // The file is lower.dat, so the upper-case spelling can be found only by scanning the folder,
    // which is how OpenFolder and ReadFolder come into play.
    DosHost.OpenFolder = [](const char*) -> void* { errno = EMFILE; return nullptr; };
    EXPECT_EQ(RecordOpenRead(f, "LOWER.DAT", 1), DosTooManyOpenFiles);
    DosHost = DosHostDefault;
    // A null name with errno set is a failed read and not the end of the folder. Taken for the
    // end, it would pass the error off as a missing file.
    DosHost.ReadFolder = [](void*) -> const char* { errno = EIO; return nullptr; };
    EXPECT_EQ(RecordOpenRead(f, "LOWER.DAT", 1), DosDiskReadError);
    DosHost = DosHostDefault;
    // This call takes a handle, so it fails with the file already open. The check of RecordIsOpen
    // further down covers that f does not stay open.
    DosHost.StatHandle = [](int, FileIdentity*) { errno = EIO; return -1; };
    EXPECT_EQ(RecordOpenRead(f, "lower.dat", 1), DosDiskReadError);
    DosHost = DosHostDefault;
    DosHost.SetBlocking = [](int) { errno = EIO; return -1; };
    EXPECT_EQ(RecordCreate(f, "NEW.DAT", 1), DosDiskReadError);
    EXPECT_FALSE(fs::exists("NEW.DAT"));  // not left behind
    DosHost = DosHostDefault;
    EXPECT_FALSE(RecordIsOpen(f));

    fs::create_directory("drive");
    WriteFile("drive/BBS.CFG", "y");
    // Only drive Q is mapped; every other variable reads as unset. The name q:\bbs.cfg thus asks
    // for VEXLOR_DRIVE_Q in upper case, takes the folder as given and finds BBS.CFG in it.
    DosHost.GetEnv = [](const char* name) -> const char* {
        return std::string(name) == "VEXLOR_DRIVE_Q" ? "drive" : nullptr;
    };
    std::string path;
    bool exists = false;
    EXPECT_EQ(DosResolveName("q:\\bbs.cfg", path, exists), DosOk);
    EXPECT_EQ(path, "drive/BBS.CFG");
    EXPECT_TRUE(exists);
    EXPECT_EQ(DosResolveName("R:\\BBS.CFG", path, exists), DosFileNotFound);
}

TEST_F(DosHostile, ClosedStandardHandlesAreFilledBeforeAnyFileIsOpened) {
    // Runs in a child so that the test program keeps its own handles. The exit code tells the step
    // that failed: 10 for a handle still closed, 11 for one not on the null device, 12 for the
    // create, 13 for a file given a standard handle's number.
    int code = InChild([] {
        // The system gives out the lowest free handle number. Left closed, 0 or 2 would go to the
        // next file opened, and error text could end up in its data.
        close(0);
        close(2);
        char name[] = "vexdos";
        char* argv[] = {name, nullptr};
        DosStart(1, argv);
        struct stat null {}, in {}, err {};
        stat("/dev/null", &null);
        if (fstat(0, &in) != 0 || fstat(2, &err) != 0) _exit(10);
        if (in.st_rdev != null.st_rdev || err.st_rdev != null.st_rdev) _exit(11);
        RecordFile f;
        if (RecordCreate(f, "WORK.$$$", 1) != DosOk) _exit(12);
        _exit(f.Handle > 2 ? 0 : 13);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(DosHostile, AFileSizeLimitIsADiskWriteError) {
    // Passing the limit raises SIGXFSZ, which ends a process by default, so the write can return
    // an error only if the signal is ignored or handled. The limit cannot be raised again without
    // privilege, so it is set in a child.
    int code = InChild([] {
        char name[] = "vexdos";
        char* argv[] = {name, nullptr};
        DosStart(1, argv);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        RecordFile f;
        if (RecordCreate(f, "BIG.DAT", 1) != DosOk) _exit(12);
        // Twice the limit. The system may take the first 4096 bytes and report a short write,
        // which must not pass for success.
        std::string block(8192, 'x');
        _exit(RecordWrite(f, block.data(), uint32_t(block.size())) == DosDiskWriteError ? 0 : 13);
    });
    EXPECT_EQ(code, 0) << "a file-size limit must not kill the program";
}

TEST_F(DosHostile, TheErrorReportGoesThroughTheHostCallTable) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    static int sink = -1;
    // The replacement for Write is a plain function pointer and can capture nothing, so it reaches
    // the pipe through a static. The child inherits both the value and the handle.
    sink = pipeFds[1];
    int code = InChild([] {
        DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {
            return DosHostDefault.Write(h == 2 ? sink : h, b, n);
        };
        RunTimeError(DosAccessDenied, "VEXLOR.LOG");
    });
    // The parent's own write end has to go before the read. Otherwise a child that wrote nothing
    // would leave read waiting for ever instead of returning 0.
    close(pipeFds[1]);
    char buf[200] = {};
    ssize_t n = read(pipeFds[0], buf, sizeof buf - 1);
    close(pipeFds[0]);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "Runtime error 5: file access denied (VEXLOR.LOG)\n");
}

TEST_F(DosHostile, TheConsoleReadsStandardInputThroughTheHostCallTable) {
    static std::string input = "ab";
    DosHost.Poll = [](int, int) { return 1; };
    // Hands out one byte a call, however many are asked for, and returns 0 for end of input once
    // the text is used up. Together with Poll reporting input and IsTerminal denying a terminal,
    // this stands in for a pipe.
    DosHost.Read = [](int h, void* b, size_t n) -> int64_t {
        if (h != 0) return DosHostDefault.Read(h, b, n);
        if (input.empty() || n == 0) return 0;
        *static_cast<char*>(b) = input[0];
        input.erase(0, 1);
        return 1;
    };
    DosHost.IsTerminal = [](int) { return 0; };
    EXPECT_EQ(ConsoleReadKey(), 'a');
    EXPECT_EQ(ConsoleReadKey(), 'b');
    EXPECT_TRUE(input.empty());
}

}  // namespace
