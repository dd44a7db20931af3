// The files in memory answer the file services as the host's own files do:
// one script of DOS calls runs on the disk and in memory and must tell the
// same story. Then what only the memory keeps: the syncs, and handles that
// never reach the host.
#include "tests/support/memory_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/dos/dos_text.h"
#include "platform/host/host.h"

namespace {

// Writes the outcome of each file call down as a line of text, so that two runs over different
// host tables can be compared as plain lists. Script makes the calls without asking which table
// serves them, since DosHost is one global that the tests switch around it. That sets the order in
// each test: reset and fill the memory, install it, make the calls, restore the table, and release
// the memory last, as memhost::Files is shared too.
struct Transcript {
    std::vector<std::string> Lines;
};

void Note(Transcript& t, const std::string& what, uint16_t code) {
    t.Lines.push_back(what + " -> " + std::to_string(code));
}

// The names are sorted because a host folder gives them in no set order. An empty folder gives an
// empty text, and one that can't be opened gives the errno, which has to match between the two
// runs as well.
std::string Listing(const char* folder) {
    std::vector<std::string> names;
    void* d = DosHost.OpenFolder(folder);
    if (!d) return "unlistable " + std::to_string(errno);
    while (const char* e = DosHost.ReadFolder(d))
        if (std::string(e) != "." && std::string(e) != "..") names.push_back(e);
    DosHost.CloseFolder(d);
    std::sort(names.begin(), names.end());
    std::string all;
    for (const auto& n : names) all += n + " ";
    return all;
}

// With records of 1 byte, asking for 64 records asks for 64 bytes, and got is a byte count. When
// the open fails got stays 0, so the result is empty and only the open is noted.
std::string ReadRecords(Transcript& t, const std::string& name) {
    RecordFile f;
    Note(t, "open " + name, RecordOpenRead(f, name, 1));
    std::string bytes(64, '\0');
    uint32_t got = 0;
    if (RecordIsOpen(f)) Note(t, "read " + name, RecordRead(f, bytes.data(), 64, &got));
    bytes.resize(got);
    if (RecordIsOpen(f)) Note(t, "close " + name, RecordClose(f));
    return bytes;
}

// DOS calls on a board with the folder MSGS; every result goes in the transcript.
Transcript Script() {
    Transcript t;
    RecordFile r;
    Note(t, "create", RecordCreate(r, "MSGS/Messages.PTR", 4));
    Note(t, "write", RecordWrite(r, "AAAABBBBCCCC", 3));
    Note(t, "close", RecordClose(r));
    TextFile x;
    Note(t, "text create", TextCreate(x, "msgs\\TAIL.TXT"));
    Note(t, "text write", TextWrite(x, "xy\x1Az"));
    Note(t, "text close", TextClose(x));

    Note(t, "open by other case", RecordOpenRead(r, "msgs\\MESSAGES.ptr", 4));
    t.Lines.push_back("size " + std::to_string(r.Size));
    // Two records of 4 fill bytes 0 to 7 and the next read stores from byte 8. It asks for 5 where
    // one record is left; even all 5 would end at 28 bytes, within the 40.
    char buffer[40] = {};
    uint32_t got = 0;
    Note(t, "read 2", RecordRead(r, buffer, 2, &got));
    Note(t, "read 5 (got " + std::to_string(got) + ")", RecordRead(r, buffer + 8, 5, &got));
    t.Lines.push_back("got " + std::to_string(got) + " " + std::string(buffer, 12) + " eof " +
                      std::to_string(RecordEof(r)));
    auto links = [&] {
        FileIdentity st;
        return DosHost.StatHandle(r.Handle, &st) == 0 ? "links " + std::to_string(st.Links) : "no stat";
    };
    t.Lines.push_back(links());
    Note(t, "erase while open", DosErase("MSGS/MESSAGES.PTR"));
    t.Lines.push_back(links());
    // Byte 4 starts the second record, so the next read should bring BBBB from a file that no
    // longer has a name.
    Note(t, "seek back", DosHost.Seek(r.Handle, 4, SEEK_SET) == 4 ? DosOk : DosDiskReadError);
    Note(t, "read the erased file", RecordRead(r, buffer, 1, nullptr));
    t.Lines.push_back(std::string(buffer, 4));
    Note(t, "close", RecordClose(r));
    Note(t, "close twice", RecordClose(r));
    Note(t, "open the erased", RecordOpenRead(r, "MSGS/MESSAGES.PTR", 4));

    std::string path;
    bool exists = true;
    Note(t, "resolve MSGS/tail.txt", DosResolveName("MSGS/tail.txt", path, exists));
    t.Lines.push_back(path + " " + std::to_string(exists));
    // A missing folder, a file used as a folder, and a free name in a folder that exists. path and
    // exists are noted whatever the code, so what a failed call leaves in them must agree too.
    for (const char* name : {"NOPE/X", "MSGS/TAIL.TXT/X", "MSGS/new.txt"}) {
        Note(t, std::string("resolve ") + name, DosResolveName(name, path, exists));
        t.Lines.push_back(path + " " + std::to_string(exists));
    }

    Note(t, "append", TextAppend(x, "MSGS/tail.TXT"));
    Note(t, "append write", TextWrite(x, "!\r\nsecond"));
    Note(t, "append close", TextClose(x));
    Note(t, "text open", TextOpenRead(x, "MSGS/TAIL.TXT"));
    std::string line;
    while (!TextEof(x)) {
        Note(t, "line", TextReadLine(x, line, 80));
        t.Lines.push_back("[" + line + "]");
    }
    Note(t, "text close", TextClose(x));

    Note(t, "make Messages again", RecordCreate(r, "MSGS/MESSAGES.PTR", 4));
    Note(t, "write", RecordWrite(r, "DDDD", 1));
    Note(t, "close", RecordClose(r));
    Note(t, "rename onto a file", DosRename("MSGS/TAIL.TXT", "MSGS/messages.ptr"));
    // The two names differ only in case, so the file found under the new name is the source
    // itself. The listing after it records which spelling stays.
    Note(t, "respell", DosRename("MSGS/TAIL.TXT", "MSGS/tail.txt"));
    t.Lines.push_back(Listing("MSGS"));
    Note(t, "replace", DosReplace("MSGS/TAIL.TXT", "MSGS/MESSAGES.PTR"));
    t.Lines.push_back(Listing("MSGS") + "| " + ReadRecords(t, "MSGS/MESSAGES.PTR"));
    Note(t, "replace a missing one", DosReplace("MSGS/GONE", "MSGS/MESSAGES.PTR"));
    Note(t, "replace into a missing folder", DosReplace("MSGS/MESSAGES.PTR", "NOPE/MESSAGES.PTR"));

    Note(t, "erase a folder", DosErase("MSGS"));
    Note(t, "open a folder", RecordOpenRead(r, "msgs", 1));
    Note(t, "create over a folder", TextCreate(x, "MSGS"));
    Note(t, "erase a missing file", DosErase("MSGS/NONE"));
    Note(t, "append to a missing file", TextAppend(x, "LOG.TXT"));
    Note(t, "create in a missing folder", RecordCreate(r, "NOPE/X", 1));
    Note(t, "create in a file", RecordCreate(r, "MSGS/MESSAGES.PTR/X", 1));
    Note(t, "write to a reading file", RecordWrite(r, "x", 1));

    // The file already exists in upper case and holds the longer tail text. Old bytes left behind,
    // or a second file in the other spelling, would show in the contents and the listing.
    Note(t, "make over", TextCreate(x, "msgs/messages.ptr"));
    Note(t, "write", TextWriteLine(x, "new"));
    Note(t, "close", TextClose(x));
    t.Lines.push_back(Listing("MSGS") + "| " + ReadRecords(t, "MSGS/MESSAGES.PTR"));
    t.Lines.push_back(Listing("."));
    return t;
}

TEST_F(TempDirTest, MemoryFilesTellTheSameStoryAsTheDisk) {
    // The memory run first, in the empty folder: nothing of it may reach the disk.
    memhost::Reset();
    memhost::MakeFolder("MSGS");
    memhost::Install();
    Transcript memory = Script();
    // Without this the second Script would run in memory again and the comparison would prove
    // nothing about the disk.
    memhost::Restore();
    EXPECT_TRUE(std::filesystem::is_empty(Dir));
    EXPECT_TRUE(memhost::Files.Handles.empty());
    EXPECT_EQ(memhost::GetFile("MSGS/MESSAGES.PTR"), "new\r\n");
    memhost::Release();

    ASSERT_EQ(mkdir("MSGS", 0755), 0);
    Transcript disk = Script();
    EXPECT_EQ(memory.Lines, disk.Lines);
}

TEST(MemoryHost, KeepsTrackOfWhatWasSynced) {
    memhost::Reset();
    memhost::PutFile("MSGS/INDEX", "old");
    memhost::Install();
    RecordFile f;
    ASSERT_EQ(RecordCreate(f, "MSGS/WORK", 1), DosOk);
    ASSERT_EQ(RecordWrite(f, "new", 3), DosOk);
    EXPECT_TRUE(memhost::Find("MSGS/WORK")->Dirty);
    ASSERT_EQ(RecordClose(f), DosOk);
    // Put in place unsynced: counted; the folder's rename not yet synced.
    ASSERT_EQ(DosHost.Rename("MSGS/WORK", "MSGS/INDEX"), 0);
    EXPECT_EQ(memhost::Files.UnsyncedReplaces, 1u);
    EXPECT_TRUE(memhost::Find("MSGS")->Dirty);

    ASSERT_EQ(RecordCreate(f, "MSGS/WORK", 1), DosOk);
    ASSERT_EQ(RecordWrite(f, "newer", 5), DosOk);
    ASSERT_EQ(RecordSync(f), DosOk);
    ASSERT_EQ(RecordClose(f), DosOk);
    ASSERT_EQ(DosReplace("MSGS/WORK", "MSGS/INDEX"), DosOk);
    // Still the one from the bare Rename: this time WORK was synced before it took INDEX's name,
    // so nothing is added. DosReplace also leaves the folder clean, where Rename alone left it
    // dirty.
    EXPECT_EQ(memhost::Files.UnsyncedReplaces, 1u);
    EXPECT_FALSE(memhost::Find("MSGS")->Dirty);
    EXPECT_EQ(memhost::GetFile("MSGS/INDEX"), "newer");
    memhost::Restore();
    memhost::Release();
}

TEST(MemoryHost, HandlesNeverReachTheHost) {
    memhost::Reset();
    memhost::PutFile("F", "bytes");
    memhost::Install();
    int h = DosHost.Open("F", O_RDONLY, 0);
    ASSERT_GE(h, memhost::FirstHandle);
    // A host call handed a memory handle by mistake fails rather than
    // touching a real file.
    char c;
    // Cleared so that an EBADF from an earlier call can't pass for this one. The read goes through
    // DosHostDefault to get past the installed table.
    errno = 0;
    EXPECT_EQ(DosHostDefault.Read(h, &c, 1), -1);
    EXPECT_EQ(errno, EBADF);
    // Handles the memory did not hand out go to the host.
    int pipeEnds[2];
    // These descriptors come from the kernel, not from the memory's Open. One byte fits in the
    // pipe's buffer, so writing and then reading in one thread does not block.
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(DosHost.Write(pipeEnds[1], "p", 1), 1);
    EXPECT_EQ(DosHost.Read(pipeEnds[0], &c, 1), 1);
    EXPECT_EQ(c, 'p');
    EXPECT_EQ(DosHost.IsTerminal(h), 0);
    EXPECT_EQ(DosHost.Poll(h, 0), 1);
    EXPECT_EQ(DosHost.Close(h), 0);
    errno = 0;
    EXPECT_EQ(DosHost.Close(h), -1);  // closed twice: as the host says
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(DosHost.Close(pipeEnds[0]), 0);
    EXPECT_EQ(DosHost.Close(pipeEnds[1]), 0);
    memhost::Restore();
    memhost::Release();
}

}  // namespace
