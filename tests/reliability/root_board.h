// The accounts, boards and hostile moves of the root board tests: links and
// second names laid as the board's user would, folders swapped in a loop,
// an ACL, and the checks of what a run did to root's files.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/reliability/boards.h"


namespace rootboard {

using namespace rel;

struct Accounts {
    std::string Board, Sysop;   // user names; the board's group is named as its user
    uid_t BoardUser = 0, SysopUser = 0;
    gid_t BoardGroup = 0, SysopGroup = 0;
};

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

enum Program { Vexlor, Vexset, Vexconv };
// Sysop: a member of the board's group, umask 002. Bare: root without the
// capabilities to change its user and groups.
enum class As { Root, Sysop, Bare };

struct Context {
    fs::path Scratch, Board, RootFolder;
    Accounts Users;
    pid_t Helper = -1;  // a process a case started, ended by the test
    int Held = -1;      // a handle a case holds while the program starts
    bool AclSet = false;
};

struct RootCase {
    const char* Name;
    Program Prog;
    As Runner;
    std::function<void(Context&)> Setup;  // on a board of the board's user
    std::function<void(Context&, pid_t)> During;  // while the program runs
    int Code;
    const char* Message;  // in standard output or standard error
    std::function<void(Context&, const Result&)> Check;
    std::vector<std::string> Env = {};
    Bytes Keys = "";
    // A race: the program runs Trials times beside Racer (a process the test
    // ends), and Harmed tells whether a trial did harm; Check runs after the
    // last trial. Code and Message are not checked then.
    int Trials = 0;
    std::function<void(Context&)> Racer = nullptr;
    std::function<bool(Context&)> Harmed = nullptr;
};

void OwnAs(const fs::path& p, uid_t user, gid_t group) { ASSERT_EQ(lchown(p.c_str(), user, group), 0) << p; }

// A symbolic link that the board's user laid.
void BoardLink(Context& c, const fs::path& target, const fs::path& at) {
    fs::remove_all(at);
    fs::create_symlink(target, at);
    OwnAs(at, c.Users.BoardUser, c.Users.BoardGroup);
}

// The message folder that CORVANE.CFG names.
void NameMessageFolder(Context& c, const std::string& folder) {
    Bytes cfg = ReadFile(c.Board / "CORVANE.CFG");
    cfg[250] = char(folder.size());
    cfg.replace(251, folder.size(), folder);
    WriteFile(c.Board / "CORVANE.CFG", cfg);
    OwnAs(c.Board / "CORVANE.CFG", c.Users.BoardUser, c.Users.BoardGroup);
}

// A child that swaps two names of the board's user's for as long as the
// test lets it: a folder and a link in its place, say.
void Swapper(Context& c, const fs::path& a, const fs::path& b) {
    c.Helper = fork();
    if (c.Helper == 0) {
        for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
}

// A child that keeps putting a second name of `file` at `at`.
void SecondNamer(Context& c, const fs::path& file, const fs::path& at) {
    c.Helper = fork();
    if (c.Helper == 0) {
        fs::path spare = at.string() + ".spare";
        for (;;) {
            unlink(spare.c_str());
            if (link(file.c_str(), spare.c_str()) == 0) rename(spare.c_str(), at.c_str());
        }
    }
}

void StopHelper(Context& c) {
    if (c.Helper <= 0) return;
    kill(c.Helper, SIGKILL);
    waitpid(c.Helper, nullptr, 0);
    c.Helper = -1;
}

// A copy of the board's index in root's folder, root's alone.
fs::path RootIndex(Context& c, const fs::path& folder) {
    chmod(c.RootFolder.c_str(), 0700);
    fs::create_directories(folder);
    fs::path p = folder / "MESSAGES.PTR";
    fs::copy_file(c.Board / IndexPath, p, fs::copy_options::overwrite_existing);
    chmod(p.c_str(), 0600);
    return p;
}

inline Bytes Pristine;  // the board's index as made

bool RootIndexChanged(Context& c) { return ReadFile(c.RootFolder / "MSGS/MESSAGES.PTR") != Pristine; }

// An access ACL: the owner rw, `user` rw, the group rw, the mask rw, others nothing.
Bytes AccessAcl(uid_t user) {
    Bytes acl("\x02\x00\x00\x00", 4);
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        char e[8] = {char(tag), char(tag >> 8), char(perm), char(perm >> 8),
                     char(id), char(id >> 8), char(id >> 16), char(id >> 24)};
        acl.append(e, 8);
    };
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 6, uint32_t(user));
    entry(0x04, 6, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 0, 0xFFFFFFFF);
    return acl;
}

Bytes AclOf(const fs::path& p) {
    char buffer[256];
    ssize_t n = getxattr(p.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    return n > 0 ? Bytes(buffer, size_t(n)) : Bytes();
}

// A file of root's alone, with ^Z in its last bytes so that a log's cut shows.
const Bytes Secret = "root's own file, for root's eyes only\r\n\x1A after the end mark!!";
fs::path RootFile(Context& c) {
    fs::path p = c.RootFolder / "secret";
    WriteFile(p, Secret);
    chmod(p.c_str(), 0600);
    return p;
}

void ExpectRootFileUntouched(Context& c) {
    fs::path p = c.RootFolder / "secret";
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_TRUE(ReadFile(p) == Secret) << "root's file changed";
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

bool RootFileChanged(Context& c) {
    fs::path p = c.RootFolder / "secret";
    struct stat st {};
    return stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 0777) != 0600 || ReadFile(p) != Secret;
}

// The run as a member of the board's group.
void AsSysop(Launch& l, const Accounts& users) {
    l.Prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(users.SysopUser),
                "--regid=" + std::to_string(users.SysopGroup), "--groups=" + std::to_string(users.BoardGroup),
                "/bin/sh", "-c", "umask 002; exec \"$0\""};
    l.FakeDate = false;  // libfaketime needs a semaphore the sysop may not make
}

// True when `user` (with its group and the board's) may write `path`.
bool WritableBy(uid_t user, gid_t group, gid_t extra, const fs::path& path) {
    pid_t pid = fork();
    if (pid == 0) {
        gid_t groups[1] = {extra};
        if (setgroups(1, groups) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(2);
        _exit(access(path.c_str(), W_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The handles a process holds on `path`'s file.
int HandlesOn(pid_t pid, const fs::path& path) {
    struct stat want {};
    if (stat(path.c_str(), &want) != 0) return 0;
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        struct stat st {};
        if (stat(e.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++n;
    }
    return n;
}

bool ExitsWithin(pid_t pid, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace rootboard
