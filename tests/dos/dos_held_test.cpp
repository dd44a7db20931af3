// The folders a program holds open (the board's and the message folder):
// names spelt with a held folder are opened, made, renamed and removed in
// the folder that was opened, whatever stands at its name later. And the
// link rule, with links of other users (root only).
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/tempdir.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/dos/dos_text.h"
#include "platform/host/failure_cleanup.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"

namespace {

namespace fs = std::filesystem;
using DosHeld = TempDirTest;

TEST_F(DosHeld, ASwappedFolderChangesNothing) {
    WriteFile("MSGS/MESSAGES.PTR", "index");
    bool held = false;
    std::string host;
    ASSERT_EQ(DosLockFolder("MSGS\\", held, host), DosOk);
    ASSERT_FALSE(held);
    // The folder goes, and a link to another takes its name.
    fs::rename("MSGS", "MSGS.AWAY");
    fs::create_directory("OTHER");
    fs::create_directory_symlink("OTHER", "MSGS");

    HostName name;
    bool exists = false;
    ASSERT_EQ(DosResolveAt("MSGS\\messages.ptr", name, exists), DosOk);
    EXPECT_TRUE(exists);
    EXPECT_GE(name.Folder, 0);
    EXPECT_EQ(name.Leaf, "MESSAGES.PTR");  // found without regard to case
    ASSERT_EQ(DosResolveAt("MSGS/NEW.DAT", name, exists), DosOk);
    EXPECT_FALSE(exists);
    EXPECT_EQ(name.Leaf, "NEW.DAT");

    RecordFile f;
    ASSERT_EQ(RecordCreate(f, "MSGS\\MESSAGES.$$$", 1), DosOk);
    ASSERT_EQ(RecordWrite(f, "new", 3), DosOk);
    ASSERT_EQ(RecordClose(f), DosOk);
    ASSERT_EQ(DosReplace("MSGS\\MESSAGES.$$$", "MSGS\\MESSAGES.PTR"), DosOk);
    EXPECT_EQ(ReadFile("MSGS.AWAY/MESSAGES.PTR"), "new");
    TextFile t;
    ASSERT_EQ(TextCreate(t, "MSGS/NOTE.TXT"), DosOk);
    ASSERT_EQ(TextClose(t), DosOk);
    ASSERT_EQ(DosRename("MSGS/NOTE.TXT", "MSGS/NOTE2.TXT"), DosOk);
    FileIdentity id;
    ASSERT_EQ(DosNameIdentity("MSGS/NOTE2.TXT", id, exists), DosOk);
    EXPECT_TRUE(exists);
    ASSERT_EQ(DosErase("MSGS/NOTE2.TXT"), DosOk);
    // The folder synced is the held one.
    static int synced = -1;
    DosHost.Fsync = [](int h) {
        synced = h;
        return DosHostDefault.Fsync(h);
    };
    ASSERT_EQ(DosResolveAt("MSGS/MESSAGES.PTR", name, exists), DosOk);
    EXPECT_EQ(DosSyncFolder("MSGS/MESSAGES.PTR"), DosOk);
    DosHost = DosHostDefault;
    EXPECT_EQ(synced, name.Folder);
    EXPECT_TRUE(fs::is_empty("OTHER")) << "a name went into the folder put in the held one's place";
    EXPECT_FALSE(fs::exists("MSGS.AWAY/NOTE2.TXT"));

    // Names spelt otherwise are looked up in their own folder, opened on the way.
    ASSERT_EQ(DosResolveAt("MSGS.AWAY\\MESSAGES.PTR", name, exists), DosOk);
    EXPECT_NE(name.Folder, -100);
    EXPECT_NE(name.Folder, DosHeldFolder("MSGS"));
    EXPECT_EQ(name.Leaf, "MESSAGES.PTR");
}

// A file made again in a held folder, failing on the way, is removed from
// that folder, not from whatever has its name by then.
TEST_F(DosHeld, TheFailureCleanupRemovesFromTheHeldFolder) {
    fs::create_directory("MSGS");
    bool held = false;
    std::string host;
    ASSERT_EQ(DosLockFolder("MSGS/", held, host), DosOk);
    RecordFile f;
    ASSERT_EQ(RecordCreate(f, "MSGS/WORK.$$$", 1), DosOk);
    DosRemoveOnFailure("MSGS/WORK.$$$", f.Handle);
    fs::rename("MSGS", "MSGS.AWAY");
    fs::create_directory("MSGS");
    WriteFile("MSGS/WORK.$$$", "someone else's");
    DosFailureCleanup();
    RecordClose(f);
    EXPECT_FALSE(fs::exists("MSGS.AWAY/WORK.$$$"));
    EXPECT_EQ(ReadFile("MSGS/WORK.$$$"), "someone else's");
}

// Who owns a link decides whether it is followed: its target's owner, the
// user running the program, or root.
TEST_F(DosHeld, TheLinkRule) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can lay links as other users";
    const struct {
        const char* Name;
        uid_t Link, Target;
        uint16_t Code;
    } cases[] = {
        {"the target's owner's link", 65534, 65534, DosOk},
        {"root's link to another's file", 0, 65534, DosOk},
        {"another's link to root's file", 65534, 0, DosAccessDenied},
        {"another's link to a third user's file", 65534, 65533, DosAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all("T");
        fs::remove_all("L");
        fs::remove_all("SUB");
        WriteFile("T", "target");
        ASSERT_EQ(lchown("T", c.Target, c.Target), 0);
        fs::create_symlink("T", "L");
        ASSERT_EQ(lchown("L", c.Link, c.Link), 0);
        RecordFile f;
        EXPECT_EQ(RecordOpenRead(f, "L", 1), c.Code);
        EXPECT_EQ(DosRefusedLink(), c.Code != DosOk);
        RecordClose(f);
        // The same for a folder on the way to a name.
        fs::create_directory("D");
        ASSERT_EQ(chown("D", c.Target, c.Target), 0);
        WriteFile("D/F", "in the folder");
        fs::create_directory_symlink("D", "SUB");
        ASSERT_EQ(lchown("SUB", c.Link, c.Link), 0);
        EXPECT_EQ(RecordOpenRead(f, "SUB/F", 1), c.Code);
        RecordClose(f);
        fs::remove_all("D");
    }
    // A link is never followed where none may be: the log, a file opened in place.
    WriteFile("T", "target");
    fs::remove("L");
    fs::create_symlink("T", "L");
    TextFile t;
    EXPECT_EQ(TextAppend(t, "L"), DosAccessDenied);
    RecordFile f;
    EXPECT_EQ(RecordOpenWrite(f, "L", 1), DosAccessDenied);
}

// The work file takes the owner, group and mode of the index it replaces.
TEST_F(DosHeld, TakingTheOwnershipOfTheFileToBeReplaced) {
    WriteFile("INDEX.PTR", "old");
    ASSERT_EQ(chmod("INDEX.PTR", 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown("INDEX.PTR", 65534, 65533), 0);
    }
    RecordFile index, work;
    ASSERT_EQ(RecordOpenRead(index, "INDEX.PTR", 1), DosOk);
    ASSERT_EQ(RecordCreate(work, "WORK.$$$", 1), DosOk);
    ASSERT_EQ(RecordTakeOwnershipOf(work, index), DosOk);
    struct stat st {};
    ASSERT_EQ(fstat(work.Handle, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65533u);
    }
    RecordClose(work);
    RecordClose(index);
}

}  // namespace
