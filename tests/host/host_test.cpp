// The host-call table: the services start on the host's own calls, and the
// calls that must never replace a file keep to that on a real folder.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/host/host.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// The table the services use starts as the host's own, entry by entry (a
// unit that changed an entry at its start would make every call of it a
// test's). That each default entry is its named call the list itself makes
// so, and host.h checks that the table has no other field.
TEST(HostTable, TheServicesStartOnTheHostsOwnCalls) {
#define HOST_ENTRY(Name, HostCall, Returns, Parameters) EXPECT_EQ(DosHost.Name, DosHostDefault.Name) << #Name;
#include "platform/host/host_entries.h"
#undef HOST_ENTRY
}

using HostCallsTest = TempDirTest;

FileIdentity Stat(const char* name, bool follow = false) {
    FileIdentity info;
    EXPECT_EQ(DosHost.StatAt(AT_FDCWD, name, &info, follow), 0) << name;
    return info;
}

// A call that must not replace (or that finds nothing to move) is
// refused with its errno, and the folder stays as it was.
struct Refusal {
    const char* Name;
    int (*Call)(int, const char*, int, const char*);
    const char* From;
    const char* To;
    int Errno;
};

TEST_F(HostCallsTest, RefusedMovesLeaveEveryNameAsItWas) {
    const Refusal cases[] = {
        {"rename onto a file", DosHostDefault.RenameNoReplace, "a", "b", EEXIST},
        {"rename onto a link that leads nowhere", DosHostDefault.RenameNoReplace, "a", "dangling", EEXIST},
        {"rename of nothing", DosHostDefault.RenameNoReplace, "missing", "new", ENOENT},
        {"link onto a file", DosHostDefault.LinkAt, "a", "b", EEXIST},
        {"link of a folder", DosHostDefault.LinkAt, "folder", "new", EPERM},
        {"exchange with nothing", DosHostDefault.Exchange, "a", "missing", ENOENT},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile("a", "first");
        WriteFile("b", "second");
        fs::create_directory("folder");
        fs::create_symlink("nowhere", "dangling");
        errno = 0;
        EXPECT_EQ(c.Call(AT_FDCWD, c.From, AT_FDCWD, c.To), -1);
        EXPECT_EQ(errno, c.Errno);
        EXPECT_EQ(ReadFile("a"), "first");
        EXPECT_EQ(ReadFile("b"), "second");
        EXPECT_EQ(fs::read_symlink("dangling"), "nowhere");
        EXPECT_FALSE(fs::exists("new"));
        EXPECT_FALSE(fs::exists("missing"));
        fs::remove_all("folder");
        fs::remove("a"), fs::remove("b"), fs::remove("dangling");
    }
}

TEST_F(HostCallsTest, ExchangeSwapsTheFilesBehindTwoNames) {
    WriteFile("a", "first");
    WriteFile("b", "second");
    uint64_t a = Stat("a").Inode, b = Stat("b").Inode;
    ASSERT_EQ(DosHost.Exchange(AT_FDCWD, "a", AT_FDCWD, "b"), 0);
    EXPECT_EQ(ReadFile("a"), "second");
    EXPECT_EQ(ReadFile("b"), "first");
    EXPECT_EQ(Stat("a").Inode, b);
    EXPECT_EQ(Stat("b").Inode, a);
}

TEST_F(HostCallsTest, RenameNoReplaceMovesToAFreeName) {
    WriteFile("a", "first");
    uint64_t a = Stat("a").Inode;
    ASSERT_EQ(DosHost.RenameNoReplace(AT_FDCWD, "a", AT_FDCWD, "c"), 0);
    EXPECT_FALSE(fs::exists("a"));
    EXPECT_EQ(Stat("c").Inode, a);
}

// A second name of the same file; a symbolic link is linked as itself,
// never the file it leads to.
TEST_F(HostCallsTest, LinkAtGivesTheSameFileASecondName) {
    WriteFile("a", "first");
    ASSERT_EQ(DosHost.LinkAt(AT_FDCWD, "a", AT_FDCWD, "c"), 0);
    EXPECT_EQ(Stat("c").Inode, Stat("a").Inode);
    EXPECT_EQ(Stat("a").Links, 2u);

    fs::create_symlink("a", "link");
    ASSERT_EQ(DosHost.LinkAt(AT_FDCWD, "link", AT_FDCWD, "link2"), 0);
    FileIdentity second = Stat("link2");
    EXPECT_TRUE(second.IsLink);
    EXPECT_EQ(second.Inode, Stat("link").Inode);
    EXPECT_EQ(Stat("link2", true).Inode, Stat("a").Inode);
}

}  // namespace
