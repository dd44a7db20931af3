// Record files, text files, erase, rename and replace, and the failures of
// each host call.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tests/support/tempdir.h"
#include "common/settings.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/dos/dos_text.h"
#include "platform/host/host.h"

namespace {

using DosFiles = TempDirTest;
int WriteCalls = 0;

TEST_F(DosFiles, RecordFileReadsWholeRecordsOnly) {
    WriteFile("R.DAT", "aaabbbcccdd");  // three records of 3 and two bytes over
    RecordFile f;
    ASSERT_EQ(RecordOpenRead(f, "r.dat", 3), DosOk);
    // Size counts whole records, not bytes: 11 bytes in records of 3 give 3, and the last two
    // bytes are never handed out.
    EXPECT_EQ(f.Size, 3u);
    uint64_t records = 0;
    EXPECT_EQ(RecordFileSize(f, records), DosOk);
    EXPECT_EQ(records, 3u);

    char buf[16] = {};
    // Starts at a value no read here returns, so a count left unset would show.
    uint32_t got = 99;
    EXPECT_EQ(RecordRead(f, buf, 2, &got), DosOk);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 6), "aaabbb");
    EXPECT_FALSE(RecordEof(f));
    // Five records are asked for and one is left. With a count to return this is no error: the
    // call gives DosOk and the count says 1. At the end of the file the same call gives DosOk and
    // 0, and Position stays at 3.
    EXPECT_EQ(RecordRead(f, buf, 5, &got), DosOk);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(std::string(buf, 3), "ccc");
    EXPECT_TRUE(RecordEof(f));
    EXPECT_EQ(RecordRead(f, buf, 5, &got), DosOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(f.Position, 3u);
    EXPECT_EQ(RecordWrite(f, buf, 1), DosAccessDenied);  // opened for reading
    EXPECT_EQ(RecordClose(f), DosOk);
    EXPECT_EQ(RecordClose(f), DosFileNotOpen);
    EXPECT_EQ(RecordRead(f, buf, 1, &got), DosFileNotOpen);

    // Without a count to return, fewer records than asked is a read error.
    ASSERT_EQ(RecordOpenRead(f, "R.DAT", 3), DosOk);
    // Four records asked for, three in the file.
    EXPECT_EQ(RecordRead(f, buf, 4, nullptr), DosDiskReadError);
    RecordClose(f);
}

TEST_F(DosFiles, RecordCreateEmptiesAndWrites) {
    WriteFile("W.DAT", "old contents that must go");
    RecordFile f;
    ASSERT_EQ(RecordCreate(f, "W.DAT", 2), DosOk);
    EXPECT_EQ(f.Size, 0u);
    // Four bytes in records of 2 are two records, which is what Size then tells.
    ASSERT_EQ(RecordWrite(f, "abcd", 2), DosOk);
    EXPECT_EQ(f.Size, 2u);
    EXPECT_EQ(RecordSync(f), DosOk);
    char buf[2];
    // A created record file is open for writing only, so reading it is refused with a code of its
    // own, different from that of a closed file.
    EXPECT_EQ(RecordRead(f, buf, 1, nullptr), DosFileNotOpenForInput);
    ASSERT_EQ(RecordClose(f), DosOk);
    EXPECT_EQ(ReadFile("W.DAT"), "abcd");
}

TEST_F(DosFiles, RecordCreateNeverWritesThroughAnotherName) {
    // A work file that is a symbolic or hard link to the file being read:
    // creating it makes a new file and leaves the other one whole.
    WriteFile("INDEX.DAT", "the index");
    // Both names lead to the index's own contents. Opening either one and emptying it would empty
    // INDEX.DAT too, so the create has to put a new file under the name instead.
    std::filesystem::create_symlink("INDEX.DAT", "WORK.$$$");
    std::filesystem::create_hard_link("INDEX.DAT", "WORK.$$1");
    for (const char* name : {"WORK.$$$", "WORK.$$1"}) {
        SCOPED_TRACE(name);
        RecordFile f;
        ASSERT_EQ(RecordCreate(f, name, 1), DosOk);
        ASSERT_EQ(RecordWrite(f, "new", 3), DosOk);
        ASSERT_EQ(RecordClose(f), DosOk);
        EXPECT_EQ(ReadFile(name), "new");
        // This tells something for the symbolic link only; for the hard link the proof is that
        // INDEX.DAT still has its text after the loop.
        EXPECT_FALSE(std::filesystem::is_symlink(name));
    }
    EXPECT_EQ(ReadFile("INDEX.DAT"), "the index");
}

TEST_F(DosFiles, NameWithANulByteIsRefused) {
    // To the host it would name "INDEX.DAT" itself.
    WriteFile("INDEX.DAT", "the index");
    using namespace std::string_view_literals;
    RecordFile f;
    // The sv suffix keeps the zero byte and what follows it as part of the name; a plain C string
    // would end there before the call saw it. Create, open and erase must each refuse such a name,
    // or the create would empty the index and the erase would remove it.
    EXPECT_EQ(RecordCreate(f, "INDEX.DAT\0.$$$"sv, 1), DosPathNotFound);
    EXPECT_EQ(RecordOpenRead(f, "INDEX.DAT\0"sv, 1), DosPathNotFound);
    EXPECT_EQ(DosErase("INDEX.DAT\0.BAK"sv), DosPathNotFound);
    EXPECT_EQ(ReadFile("INDEX.DAT"), "the index");
}

TEST_F(DosFiles, OpenFailuresGiveDosCodes) {
    std::filesystem::create_directory("FOLDER");
    RecordFile f;
    TextFile t;
    // A missing file in a folder that exists gives DosFileNotFound, while a missing folder on the
    // way, as in NODIR below, gives DosPathNotFound. A folder where a file is wanted is found,
    // whatever its case, but denied.
    EXPECT_EQ(RecordOpenRead(f, "MISSING.DAT", 7), DosFileNotFound);
    EXPECT_EQ(RecordOpenRead(f, "FOLDER", 7), DosAccessDenied);
    EXPECT_EQ(RecordCreate(f, "FOLDER", 7), DosAccessDenied);
    EXPECT_EQ(TextOpenRead(t, "folder"), DosAccessDenied);
    // Append needs a file that is already there; it does not create one.
    EXPECT_EQ(TextAppend(t, "MISSING.LOG"), DosFileNotFound);
    EXPECT_EQ(RecordCreate(f, "NODIR\\NEW.DAT", 7), DosPathNotFound);
    EXPECT_FALSE(RecordIsOpen(f));
}

TEST_F(DosFiles, ErrnoMapsToDosCodes) {
    // The codes are plain numbers, so that a changed constant would be noticed as well. EIO stands
    // twice because its code depends on the direction: 100 when reading, 101 when writing.
    const struct {
        int Error;
        bool Writing;
        uint16_t Code;
    } cases[] = {
        {ENOENT, false, 2},  {ENOTDIR, false, 3},  {ELOOP, false, 3},  {ENAMETOOLONG, false, 3},
        {EMFILE, false, 4},  {ENFILE, false, 4},   {EACCES, false, 5}, {EPERM, false, 5},
        {EROFS, true, 5},    {EISDIR, false, 5},   {EIO, false, 100},  {EIO, true, 101},
        {ENOSPC, true, 101}, {EDQUOT, true, 101},  {EBADF, true, 103}, {EXDEV, false, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Error);
        EXPECT_EQ(DosErrorFromErrno(c.Error, c.Writing), c.Code);
    }
}

// Each host call can be made to fail; the service then gives its DOS code.
TEST_F(DosFiles, FailingHostCallsAreReported) {
    WriteFile("IN.DAT", std::string(30, 'x'));
    RecordFile f;
    char buf[30];

    // Read is replaced before the open, which must still succeed: the failure belongs to the first
    // RecordRead, not to opening.
    DosHost.Read = [](int, void*, size_t) -> int64_t { errno = EIO; return -1; };
    ASSERT_EQ(RecordOpenRead(f, "IN.DAT", 10), DosOk);
    EXPECT_EQ(RecordRead(f, buf, 1, nullptr), DosDiskReadError);
    RecordClose(f);
    DosHost = DosHostDefault;

    ASSERT_EQ(RecordCreate(f, "OUT.DAT", 10), DosOk);
    DosHost.Write = [](int, const void*, size_t) -> int64_t { errno = ENOSPC; return -1; };
    EXPECT_EQ(RecordWrite(f, buf, 1), DosDiskWriteError);
    // A Write that returns 0 sets no errno, yet it must count as a failure: a loop that goes on
    // until all bytes are stored would never end.
    DosHost.Write = [](int, const void*, size_t) -> int64_t { return 0; };  // nothing stored
    EXPECT_EQ(RecordWrite(f, buf, 1), DosDiskWriteError);
    WriteCalls = 0;
    // One record is 10 bytes. The first call stores 4 of them, so RecordWrite has to call again
    // for the other 6, and that call fails. The count of 2 shows that a short write is carried on
    // and not taken for success or failure at once.
    DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {  // the disk fills part way
        if (WriteCalls++ == 0) return DosHostDefault.Write(h, b, n > 4 ? 4 : n);
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(RecordWrite(f, buf, 1), DosDiskWriteError);
    EXPECT_EQ(WriteCalls, 2);
    DosHost.Fsync = [](int) { errno = EIO; return -1; };
    EXPECT_EQ(RecordSync(f), DosDiskWriteError);
    // The handle is really closed before the error is given, so the test leaves none open. The
    // record file must count as closed even though its close reported an error.
    DosHost.Close = [](int h) { DosHostDefault.Close(h); errno = EIO; return -1; };
    EXPECT_EQ(RecordClose(f), DosDiskWriteError);
    EXPECT_FALSE(RecordIsOpen(f));
    DosHost = DosHostDefault;

    DosHost.Open = [](const char*, int, unsigned) { errno = EMFILE; return -1; };
    EXPECT_EQ(RecordOpenRead(f, "IN.DAT", 10), DosTooManyOpenFiles);
    DosHost = DosHostDefault;

    // OTHER.DAT does not exist, so DosRename is not stopped by its own refusal to rename over a
    // file and gets as far as the host call. Neither service may hide EXDEV.
    DosHost.Rename = [](const char*, const char*) { errno = EXDEV; return -1; };
    EXPECT_EQ(DosRename("IN.DAT", "OTHER.DAT"), DosNotSameDevice);
    EXPECT_EQ(DosReplace("IN.DAT", "OUT.DAT"), DosNotSameDevice);
    DosHost = DosHostDefault;
    DosHost.Unlink = [](const char*) { errno = EACCES; return -1; };
    EXPECT_EQ(DosErase("IN.DAT"), DosAccessDenied);
}

TEST_F(DosFiles, EraseRenameReplace) {
    WriteFile("A.DAT", "a");
    WriteFile("B.DAT", "b");
    WriteFile("lower.ptr", "old index");
    WriteFile("WORK.$$$", "new index");

    EXPECT_EQ(DosErase("nothere.dat"), DosFileNotFound);
    EXPECT_EQ(DosRename("NOTHERE.DAT", "C.DAT"), DosFileNotFound);
    EXPECT_EQ(DosRename("A.DAT", "b.dat"), DosAccessDenied);  // DOS never renames over a file
    EXPECT_EQ(ReadFile("B.DAT"), "b");
    EXPECT_EQ(DosRename("A.DAT", "C.DAT"), DosOk);
    EXPECT_FALSE(std::filesystem::exists("A.DAT"));
    EXPECT_EQ(ReadFile("C.DAT"), "a");
    // The new name also finds the existing C.DAT, but that is the very file being renamed, so the
    // rule against renaming over a file does not apply and only the spelling changes.
    EXPECT_EQ(DosRename("c.dat", "c.DAT"), DosOk);  // same file, respelt
    EXPECT_EQ(ReadFile("c.DAT"), "a");
    EXPECT_FALSE(std::filesystem::exists("C.DAT"));

    // Replace takes the place of the existing file whatever its case, so
    // that no second file appears beside it.
    EXPECT_EQ(DosReplace("work.$$$", "LOWER.PTR"), DosOk);
    EXPECT_EQ(ReadFile("lower.ptr"), "new index");
    EXPECT_FALSE(std::filesystem::exists("LOWER.PTR"));
    EXPECT_FALSE(std::filesystem::exists("WORK.$$$"));
    EXPECT_EQ(DosReplace("B.DAT", "FRESH.DAT"), DosOk);
    EXPECT_EQ(ReadFile("FRESH.DAT"), "b");
    // A missing source must not cost the target: FRESH.DAT is still there to be erased below.
    EXPECT_EQ(DosReplace("GONE.DAT", "FRESH.DAT"), DosFileNotFound);

    EXPECT_EQ(DosErase("FRESH.DAT"), DosOk);
    EXPECT_FALSE(std::filesystem::exists("FRESH.DAT"));
}

// The new settings file takes the old one's owner, mode and attributes (an
// ACL among them) through the handle it is written by, before it takes the
// old one's place: nothing is changed by name, where another file could
// stand by then.
TEST_F(DosFiles, TheNewSettingsFileTakesTheOldOnesOwnerModeAndAttributesThroughItsHandle) {
    WriteFile("VEXLOR11.CFG", "old");
    ASSERT_EQ(::chmod("VEXLOR11.CFG", 0660), 0);
    // Giving a file to another owner generally takes root's rights, so the owner and group are
    // checked only then.
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown("VEXLOR11.CFG", 65534, 65534), 0);
    }
    // Not every file system takes user attributes; where setting one fails, the check at the end
    // is left out.
    bool attributes = ::setxattr("VEXLOR11.CFG", "user.board", "kept", 4, 0) == 0;
    RecordFile f;
    ASSERT_EQ(SettingsCreate(f), DosOk);
    struct stat st {};
    // Asked through the handle and before the commit: the mode must already be on the work file
    // when it takes the old one's place, not be set afterwards.
    ASSERT_EQ(::fstat(f.Handle, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ASSERT_EQ(RecordWrite(f, "1234567", 1), DosOk);
    ASSERT_EQ(SettingsCommit(f), DosOk);
    EXPECT_EQ(ReadFile("VEXLOR11.CFG"), "1234567");
    ASSERT_EQ(::stat("VEXLOR11.CFG", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::getxattr("VEXLOR11.CFG", "user.board", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}

TEST_F(DosFiles, TextLinesEndAtLineFeedAndEndMark) {
    // A line feed ends a line with or without a CR, and only one CR before it is dropped, so the
    // third line keeps one of its two. The 50 L's are cut to 40, and the end mark closes "last"
    // and hides the rest. The text after the mark is a literal of its own because the hex escape
    // would otherwise take in the first letters of "after".
    WriteFile("T.TXT", std::string("one\r\ntwo\nthree\r\r\n") + std::string(50, 'L') + "\r\n\r\nlast\x1A" +
                           "after the mark\r\n");
    TextFile t;
    ASSERT_EQ(TextOpenRead(t, "t.txt"), DosOk);
    std::vector<std::string> lines;
    while (!TextEof(t)) {
        std::string line;
        ASSERT_EQ(TextReadLine(t, line, 40), DosOk);
        lines.push_back(line);
    }
    std::vector<std::string> expected = {"one", "two", "three\r", std::string(40, 'L'), "", "last"};
    EXPECT_EQ(lines, expected);
    // Not empty beforehand, so that a read past the end has to clear it.
    std::string line = "x";
    EXPECT_EQ(TextReadLine(t, line, 40), DosOk);  // past the end: empty lines
    EXPECT_EQ(line, "");
    EXPECT_EQ(TextWrite(t, "no"), DosFileNotOpenForOutput);
    EXPECT_EQ(TextClose(t), DosOk);

    // A cut line passes over the rest of itself, CR included.
    WriteFile("CUT.TXT", "abcdef\r\nxy\r\n");
    ASSERT_EQ(TextOpenRead(t, "CUT.TXT"), DosOk);
    EXPECT_EQ(TextReadLine(t, line, 3), DosOk);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(TextReadLine(t, line, 3), DosOk);
    EXPECT_EQ(line, "xy");
    // True as soon as the last line is read, so a loop like the one above gets no extra empty
    // line.
    EXPECT_TRUE(TextEof(t));
    TextClose(t);
}

TEST_F(DosFiles, AppendCutsAtTheFirstEndMarkWithinTheLast128Bytes) {
    // In the "just inside" case the mark and 127 more bytes make 128, so the mark is the first
    // byte looked at and the file is cut there. With 128 bytes after it the mark is the 129th from
    // the end and stays as ordinary text, as does the one after "early", 201 from the end.
    const struct {
        std::string Before;
        std::string After;
    } cases[] = {
        {"log\r\n\x1A", "log\r\n"},
        {"log\r\n\x1A\x1A junk \x1A", "log\r\n"},                         // the first mark
        {std::string("early\x1A") + std::string(200, 'x'), std::string("early\x1A") + std::string(200, 'x')},
        {std::string(200, 'x') + "\x1A" + std::string(127, 'y'), std::string(200, 'x')},  // just inside
        {std::string(200, 'x') + "\x1A" + std::string(128, 'y'),
         std::string(200, 'x') + "\x1A" + std::string(128, 'y')},                         // just outside
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before.size());
        WriteFile("A.LOG", c.Before);
        TextFile t;
        ASSERT_EQ(TextAppend(t, "a.log"), DosOk);
        ASSERT_EQ(TextWriteLine(t, "new"), DosOk);
        ASSERT_EQ(TextClose(t), DosOk);
        EXPECT_EQ(ReadFile("A.LOG"), c.After + "new\r\n");
    }
}

TEST_F(DosFiles, TextCreateWritesDosLines) {
    WriteFile("N.LOG", "old");
    TextFile t;
    ASSERT_EQ(TextCreate(t, "N.LOG"), DosOk);
    ASSERT_EQ(TextWriteLine(t, "first"), DosOk);
    // TextWrite adds no line end, so this and the next call together make one line.
    ASSERT_EQ(TextWrite(t, "sec"), DosOk);
    ASSERT_EQ(TextWriteLine(t, "ond"), DosOk);
    std::string line;
    EXPECT_EQ(TextReadLine(t, line, 10), DosFileNotOpenForInput);
    ASSERT_EQ(TextClose(t), DosOk);
    EXPECT_EQ(ReadFile("N.LOG"), "first\r\nsecond\r\n");
    EXPECT_EQ(TextWriteLine(t, "closed"), DosFileNotOpen);
}

}  // namespace

namespace {

struct WriteBackCall {
    int64_t From, To;
};
std::vector<WriteBackCall> WriteBacks;

TEST(RecordStartFlush, StartsEachNewPartOnceOnA64KiBBoundary) {
    DosHost = DosHostDefault;
    DosHost.WriteBack = [](int, int64_t o, int64_t l) {
        WriteBacks.push_back({o, o + l});
        return 0;
    };
    RecordFile f;
    f.Handle = 99;  // never reaches the host
    f.RecordSize = 1000;
    // Rounds down to a whole 64 KiB: 10000000 bytes hold 152 such blocks, which gives 9961472, and
    // 70000000 hold 1068, which gives 69992448.
    auto cut = [](int64_t bytes) { return bytes / 65536 * 65536; };
    struct Step {
        uint64_t Records;                     // written so far
        std::vector<WriteBackCall> Expected;  // the calls this flush makes
    };
    // The steps share one RecordFile, which remembers how far flushing was started, so their order
    // matters: the second 10000 expects no call because the first covered it, and 70000 begins
    // where that one ended.
    const Step steps[] = {
        {0, {}},
        {10, {}},  // not a whole 64 KiB yet
        {10000, {{0, cut(10000000)}}},
        {10000, {}},  // nothing new
        {70000, {{cut(10000000), cut(70000000)}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.Records) + " records written");
        WriteBacks.clear();
        // Nothing is written; the position alone, in records of 1000 bytes, tells how much there
        // is to flush.
        f.Position = s.Records;
        EXPECT_EQ(RecordStartFlush(f), DosOk);
        // Stops the test on a difference, since the loop below uses one index for both lists.
        ASSERT_EQ(WriteBacks.size(), s.Expected.size());
        for (size_t i = 0; i < WriteBacks.size(); ++i) {
            EXPECT_EQ(WriteBacks[i].From, s.Expected[i].From) << i;
            EXPECT_EQ(WriteBacks[i].To, s.Expected[i].To) << i;
        }
    }
    DosHost = DosHostDefault;
}

}  // namespace
