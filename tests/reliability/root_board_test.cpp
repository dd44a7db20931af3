// Root (a crontab, a sysop's root shell) and a member of the board's group
// run the built programs in a folder that the board's user controls. The
// board's user may lay links, swap folders and make FIFOs there; nothing of
// root's may be read into or written to a file the board's user can reach,
// and the board's files stay owned, grouped and writable as before. The
// accounts are made for the test and removed after it.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/reliability/boards.h"

namespace {

using namespace rel;

struct Accounts {
    std::string Board, Sysop;   // user names; the board's group is named as its user
    uid_t BoardUser = 0, SysopUser = 0;
    gid_t BoardGroup = 0, SysopGroup = 0;
};

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

enum Program { Vexlor, Vexset, Vexconv };
enum class As { Root, Sysop };  // Sysop: a member of the board's group, umask 002

struct Context {
    fs::path Scratch, Board, RootFolder;
    Accounts Users;
    pid_t Helper = -1;  // a process a case started, ended by the test
    int Held = -1;      // a handle a case holds while the program starts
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
};

void OwnAs(const fs::path& p, uid_t user, gid_t group) { ASSERT_EQ(lchown(p.c_str(), user, group), 0) << p; }

// A symbolic link that the board's user laid.
void BoardLink(Context& c, const fs::path& target, const fs::path& at) {
    fs::remove_all(at);
    fs::create_symlink(target, at);
    OwnAs(at, c.Users.BoardUser, c.Users.BoardGroup);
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

const RootCase Cases[] = {
    {"the message folder swapped for a link to root's folder after the index is opened", Vexlor, As::Root,
     [](Context& c) {
         // The board's handle on the index (open for writing, with a record
         // lock) holds the run just after its open: it gets no lease.
         c.Held = open((c.Board / IndexPath).c_str(), O_RDWR | O_CLOEXEC);
         struct flock range {};
         range.l_type = F_WRLCK;
         range.l_whence = SEEK_SET;
         ASSERT_EQ(fcntl(c.Held, F_OFD_SETLK, &range), 0);
     },
     [](Context& c, pid_t pid) {
         auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
         // The run itself, not the child it was forked as, which still holds the board's handle.
         auto running = [&] {
             std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
             std::string name;
             return std::getline(comm, name) && name == "vexlor";
         };
         while ((!running() || HandlesOn(pid, c.Board / IndexPath) < 1) && std::chrono::steady_clock::now() < until)
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
         fs::rename(c.Board / "MSGS", c.Board / "MSGS.away");
         BoardLink(c, c.RootFolder, c.Board / "MSGS");
         close(c.Held);
         c.Held = -1;
     },
     0, "",
     [](Context& c, const Result&) {
         EXPECT_TRUE(fs::is_empty(c.RootFolder)) << "the run wrote into root's folder";
         EXPECT_TRUE(fs::exists(c.Board / "MSGS.away/MESSAGES.PTR"));
         EXPECT_FALSE(fs::exists(c.Board / "MSGS.away/MESSAGES.$$$"));
         EXPECT_FALSE(fs::exists(c.Board / "MSGS.away/MESSAGES.$$1"));
     }},
    {"vexset: the settings file a link to a root-only file", Vexset, As::Root,
     [](Context& c) { BoardLink(c, RootFile(c), c.Board / "VEXLOR11.CFG"); }, nullptr, 5,
     "Runtime error 5: file access denied (VEXLOR11.CFG: a symbolic link of user",
     [](Context& c, const Result&) {
         ExpectRootFileUntouched(c);
         EXPECT_TRUE(fs::is_symlink(c.Board / "VEXLOR11.CFG"));
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR11.BAK"));
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR11.NEW"));
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR11.$$$"));
     },
     {}, "\r\r\rN\x1b"},
    {"vexconv: the old settings file a link to a root-only file", Vexconv, As::Root,
     [](Context& c) {
         fs::remove(c.Board / "VEXLOR11.CFG");
         BoardLink(c, RootFile(c), c.Board / "VEXLOR.CFG");
     },
     nullptr, 5, "Runtime error 5: file access denied (VEXLOR.CFG: a symbolic link of user",
     [](Context& c, const Result&) {
         ExpectRootFileUntouched(c);
         EXPECT_TRUE(fs::is_symlink(c.Board / "VEXLOR.CFG"));
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR11.CFG"));
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR11.$$$"));
     },
     {}, "150\n"},
    {"a run by a member of the board's group keeps the board's group", Vexlor, As::Sysop, nullptr, nullptr, 0,
     "MESSAGES.PTR now belongs to user",
     [](Context& c, const Result&) {
         for (const char* name : {IndexPath, "VEXLOR.LOG", "MSGERR.LOG"}) {
             SCOPED_TRACE(name);
             struct stat st {};
             ASSERT_EQ(stat((c.Board / name).c_str(), &st), 0);
             EXPECT_EQ(st.st_gid, c.Users.BoardGroup);
             EXPECT_TRUE(WritableBy(c.Users.BoardUser, c.Users.BoardGroup, c.Users.BoardGroup, c.Board / name))
                 << "the board's user cannot write it";
         }
     }},
    {"the error log a hard link to a root-only file", Vexlor, As::Root,
     [](Context& c) {
         fs::remove(c.Board / "MSGERR.LOG");
         fs::create_hard_link(RootFile(c), c.Board / "MSGERR.LOG");
     },
     nullptr, 5, "Runtime error 5: file access denied (MSGERR.LOG: it has 2 names (hard links)",
     [](Context& c, const Result& run) {
         ExpectRootFileUntouched(c);
         EXPECT_FALSE(fs::exists(c.Board / AgeWork));
         // The preview refuses it the same way.
         Launch l;
         l.Args = {VEXLOR_PROGRAM};
         l.Dir = c.Board;
         l.Spool = c.Scratch / "spool-preview";
         l.Env = {"VEXLOR_PREVIEW=1"};
         Result preview = RunWithin(l, 60);
         EXPECT_EQ(preview.Code, run.Code);
         EXPECT_EQ(preview.Err, run.Err);
         ExpectRootFileUntouched(c);
     }},
    {"the preview: a symbolic index of another owner", Vexlor, As::Root,
     [](Context& c) {
         fs::path root = c.RootFolder / "MESSAGES.PTR";
         fs::copy_file(c.Board / IndexPath, root);
         BoardLink(c, root, c.Board / IndexPath);
     },
     nullptr, 5, "Runtime error 5: file access denied (MSGS/MESSAGES.PTR: a link to a file of another owner)",
     [](Context& c, const Result& preview) {
         // The run refuses it the same way.
         Launch l;
         l.Args = {VEXLOR_PROGRAM};
         l.Dir = c.Board;
         l.Spool = c.Scratch / "spool-run";
         Result run = RunWithin(l, 60);
         EXPECT_EQ(run.Code, preview.Code);
         EXPECT_EQ(run.Err, preview.Err);
     },
     {"VEXLOR_PREVIEW=1"}},
    {"a FIFO at the settings file's name, a writer waiting on it", Vexlor, As::Root,
     [](Context& c) {
         fs::path fifo = c.Board / "VEXLOR11.CFG";
         fs::remove(fifo);
         ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
         OwnAs(fifo, c.Users.BoardUser, c.Users.BoardGroup);
         c.Helper = fork();
         if (c.Helper == 0) {
             // Its open returns once a reader opens the FIFO.
             int fd = open(fifo.c_str(), O_WRONLY);
             _exit(fd >= 0 ? 0 : 1);
         }
     },
     nullptr, 5, "You need to run VEXSET!",
     [](Context& c, const Result&) {
         EXPECT_FALSE(ExitsWithin(c.Helper, 1.0)) << "the run opened the FIFO";
     }},
};

struct RootBoard : ScratchTest {
    static inline Accounts Users;
    static inline std::string Why;  // why the accounts are missing

    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            Why = "needs root, to make a board user and a member of its group and to run as them";
            return;
        }
        std::string tag = std::to_string(getpid());
        Users.Board = "vxbbs" + tag;
        Users.Sysop = "vxsop" + tag;
        if (!Shell("groupadd " + Users.Board) || !Shell("useradd -M -N -g " + Users.Board + " " + Users.Board) ||
            !Shell("useradd -M -U -G " + Users.Board + " " + Users.Sysop)) {
            Why = "useradd or groupadd failed";
            TearDownTestSuite();
            return;
        }
        // getpwnam's record is overwritten by the next call.
        passwd* b = getpwnam(Users.Board.c_str());
        if (b) {
            Users.BoardUser = b->pw_uid;
            Users.BoardGroup = b->pw_gid;
        }
        passwd* s = getpwnam(Users.Sysop.c_str());
        if (s) {
            Users.SysopUser = s->pw_uid;
            Users.SysopGroup = s->pw_gid;
        }
        if (!b || !s) {
            Why = "the new accounts are not found";
            TearDownTestSuite();
            return;
        }
    }

    static void TearDownTestSuite() {
        if (Users.Sysop.empty()) return;
        Shell("userdel " + Users.Sysop);
        Shell("userdel " + Users.Board);
        Shell("groupdel " + Users.Board);  // when userdel left it
        Users = {};
    }
};

TEST_F(RootBoard, NothingOfRootsReachesTheBoardAndTheBoardKeepsItsFiles) {
    if (!Why.empty()) GTEST_SKIP() << Why;
    // The scratch folder must let the accounts in.
    chmod(Scratch.c_str(), 0755);
    fs::path pristine = Scratch / "pristine";
    MakeBoard(pristine, {"--records", "300", "--areas", "4", "--seed", "11"});
    const char* programs[] = {VEXLOR_PROGRAM, VEXSET_PROGRAM, VEXCONV_PROGRAM};
    for (const RootCase& rc : Cases) {
        SCOPED_TRACE(rc.Name);
        if (std::string(programs[rc.Prog]).empty()) continue;
        Context c;
        c.Scratch = Scratch;
        c.Users = Users;
        c.Board = Scratch / "board";
        c.RootFolder = Scratch / "root";
        fs::remove_all(c.Board);
        fs::remove_all(c.RootFolder);
        fs::create_directories(c.RootFolder);
        chmod(c.RootFolder.c_str(), 0700);
        fs::copy(pristine, c.Board, fs::copy_options::recursive);
        // The board's user's board, shared with its group (no setgid folders).
        WriteFile(c.Board / "VEXLOR.CFG", Bytes("\x1e\x00\x3c\x00\x01", 5));
        for (const auto& e : fs::recursive_directory_iterator(c.Board)) {
            OwnAs(e.path(), Users.BoardUser, Users.BoardGroup);
            chmod(e.path().c_str(), e.is_directory() ? 0775 : 0664);
        }
        OwnAs(c.Board, Users.BoardUser, Users.BoardGroup);
        chmod(c.Board.c_str(), 0775);
        if (rc.Setup) rc.Setup(c);
        if (HasFatalFailure()) return;

        Launch l;
        l.Args = {programs[rc.Prog]};
        l.Dir = c.Board;
        l.Spool = Scratch / "spool";
        l.Env = rc.Env;
        l.Stdin = rc.Keys;
        if (rc.Runner == As::Sysop) {
            l.Prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(Users.SysopUser),
                        "--regid=" + std::to_string(Users.SysopGroup), "--groups=" + std::to_string(Users.BoardGroup),
                        "/bin/sh", "-c", "umask 002; exec \"$0\""};
            l.FakeDate = false;  // libfaketime needs a semaphore the sysop may not make
        }
        pid_t pid = Start(l);
        if (rc.During) rc.During(c, pid);
        Result r = Wait(pid, l);
        EXPECT_EQ(r.Code, rc.Code) << Explain(r);
        Bytes said = r.Out + r.Err;
        EXPECT_NE(said.find(rc.Message), std::string::npos) << "said: " << said.substr(0, 400);
        if (rc.Check) rc.Check(c, r);
        if (c.Held >= 0) close(c.Held);
        if (c.Helper > 0) {
            kill(c.Helper, SIGKILL);
            waitpid(c.Helper, nullptr, 0);
        }
    }
}

}  // namespace
