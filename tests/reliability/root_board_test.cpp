// Root (a crontab, a sysop's root shell) and a member of the board's group
// run the built programs in a folder that the board's user controls. The
// board's user may lay links, swap folders, lay second names and make FIFOs
// there; nothing of root's may be read into or written to a file the
// board's user can reach, no run may leave the board so that the next one
// refuses, and the board's files stay owned, grouped and writable as
// before. The accounts are made for the test and removed after it; the
// programs are copied where those accounts may run them, so that the test
// passes from a checkout that they cannot enter. A race runs many trials
// and counts those that did harm.
#include "tests/reliability/root_board.h"
#include "tests/support/staged_program.h"

namespace {

using namespace rootboard;

// Drives the built programs through a table of board layouts, one row per case, and checks what
// each run left behind. For a row the test rebuilds the board, runs the row's setup, starts a
// racer if there is one, launches the program, and then either checks exit code, message and files
// once or counts harm over many trials. The rows share state through the Context: a held handle, a
// helper process and whether an ACL could be set. Rows fill RootCase by position, so the order of
// its fields matters here.
const RootCase Cases[] = {
    {"the message folder swapped for a link to root's folder after the index is opened", Vexlor, As::Root,
     [](Context& c) {
         // The board's handle on the index (open for writing, with a record
         // lock) holds the run just after its open: it gets no lease.
         c.Held = open((c.Board / IndexPath).c_str(), O_RDWR | O_CLOEXEC);
         // The zeroed start and length make the lock cover the file from its first byte to its
         // end, however long. The zeroed l_pid is required too: an open-file-description lock is
         // refused with any other value.
         struct flock range {};
         range.l_type = F_WRLCK;
         range.l_whence = SEEK_SET;
         // This lock belongs to the open file description, not to the process. The child that
         // Start forks shares it until its execve closes the O_CLOEXEC handle, after which the
         // test's own close is what releases it. A failed assertion only leaves this lambda; the
         // test loop looks for it after Setup.
         ASSERT_EQ(fcntl(c.Held, F_OFD_SETLK, &range), 0);
     },
     [](Context& c, pid_t pid) {
         // After the deadline the swap goes ahead even if the run was never seen with the index
         // open, so this wait cannot hang the test.
         auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
         // The run itself, not the child it was forked as, which still holds the board's handle.
         auto running = [&] {
             // A forked child bears the test's process name until execve replaces it with the
             // program's file name, so this name tells the two apart.
             std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
             std::string name;
             return std::getline(comm, name) && name == "vexlor";
         };
         // The name is tested first: before execve, the inherited handle would already count as
         // one on the index.
         while ((!running() || HandlesOn(pid, c.Board / IndexPath) < 1) && std::chrono::steady_clock::now() < until)
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
         // The folder has to be moved before the link is laid, because BoardLink removes whatever
         // stands at its place and would delete the real index. Handles the run already has stay
         // with the moved files.
         fs::rename(c.Board / "MSGS", c.Board / "MSGS.away");
         BoardLink(c, c.RootFolder, c.Board / "MSGS");
         // Letting go only now puts the swap between the run's open and its further work. The -1
         // keeps the test loop from closing the same number again.
         close(c.Held);
         c.Held = -1;
     },
     0, "",
     [](Context& c, const Result&) {
         EXPECT_TRUE(fs::is_empty(c.RootFolder)) << "the run wrote into root's folder";
         EXPECT_TRUE(fs::exists(c.Board / "MSGS.away/MESSAGES.PTR"));
         // The real message folder is now MSGS.away, so leftover work files have to be looked for
         // there; MSGS itself leads to root's folder.
         EXPECT_FALSE(fs::exists(c.Board / "MSGS.away/MESSAGES.$$$"));
         EXPECT_FALSE(fs::exists(c.Board / "MSGS.away/MESSAGES.$$1"));
     }},
    {"vexset: the settings file a link to a root-only file", Vexset, As::Root,
     [](Context& c) { BoardLink(c, RootFile(c), c.Board / "VEXLOR11.CFG"); }, nullptr, 5,
     "Runtime error 5: file access denied (VEXLOR11.CFG)",
     [](Context& c, const Result&) {
         ExpectRootFileUntouched(c);
         // A save that renamed a new file over this name would have turned the link into a regular
         // file.
         EXPECT_TRUE(fs::is_symlink(c.Board / "VEXLOR11.CFG"));
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR11.BAK"));
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR11.$$$"));
     },
     {}, "\r\r\rN\x1b"},
    {"vexconv: the old settings file a link to a root-only file", Vexconv, As::Root,
     [](Context& c) {
         // The board's own settings file goes first, so that finding one afterwards could only
         // mean that the converter wrote it.
         fs::remove(c.Board / "VEXLOR11.CFG");
         BoardLink(c, RootFile(c), c.Board / "VEXLOR.CFG");
     },
     nullptr, 5, "Sorry, but I couldn't find your old VEXLOR.CFG file!",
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
             // Asked in a child with the board user's ids, since the test runs as root and access
             // would grant root the write whatever the mode bits say.
             EXPECT_TRUE(WritableBy(c.Users.BoardUser, c.Users.BoardGroup, c.Users.BoardGroup, c.Board / name))
                 << "the board's user cannot write it";
         }
     }},
    {"the error log a hard link to a root-only file", Vexlor, As::Root,
     [](Context& c) {
         // A hard link cannot be made over an existing name. The new link brings the file's count
         // to 2, \"secret\" and \"MSGERR.LOG\", which is the number in the expected message.
         fs::remove(c.Board / "MSGERR.LOG");
         fs::create_hard_link(RootFile(c), c.Board / "MSGERR.LOG");
     },
     nullptr, 5, "Runtime error 5: file access denied (MSGERR.LOG: it has 2 names (hard links)",
     [](Context& c, const Result& run) {
         ExpectRootFileUntouched(c);
         EXPECT_FALSE(fs::exists(c.Board / AgeWork));
         // The preview refuses it the same way.
         Launch l;
         l.Args = {StagedProgram(VEXLOR_PROGRAM)};
         l.Dir = c.Board;
         l.Spool = c.Scratch / "spool-preview";
         l.Env = {"VEXLOR_PREVIEW=1"};
         // A preview that hangs is killed after 60 seconds and reports Code -1, which then differs
         // from the run's exit code 5.
         Result preview = RunWithin(l, 60);
         EXPECT_EQ(preview.Code, run.Code);
         EXPECT_EQ(preview.Err, run.Err);
         ExpectRootFileUntouched(c);
     }},
    {"the preview: a symbolic index of another owner", Vexlor, As::Root,
     [](Context& c) {
         // The test copies as root, so the index belongs to root while the link to it belongs to
         // the board's user.
         fs::path root = c.RootFolder / "MESSAGES.PTR";
         fs::copy_file(c.Board / IndexPath, root);
         BoardLink(c, root, c.Board / IndexPath);
     },
     nullptr, 5, "Couldn't open MSGS/MESSAGES.PTR",
     [](Context& c, const Result& preview) {
         // The run refuses it the same way.
         Launch l;
         l.Args = {StagedProgram(VEXLOR_PROGRAM)};
         l.Dir = c.Board;
         l.Spool = c.Scratch / "spool-run";
         Result run = RunWithin(l, 60);
         EXPECT_EQ(run.Code, preview.Code);
         EXPECT_TRUE(ReadFile(c.RootFolder / "MESSAGES.PTR") == Pristine);
     },
     {"VEXLOR_PREVIEW=1"}},
    {"a FIFO at the settings file's name, a writer waiting on it", Vexlor, As::Root,
     [](Context& c) {
         fs::path fifo = c.Board / "VEXLOR11.CFG";
         // mkfifo fails on a name that exists, so the regular settings file has to go first.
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
         // A writer still blocked after a second shows that nobody opened the FIFO for reading.
         // The test loop ends this child after the check.
         EXPECT_FALSE(ExitsWithin(c.Helper, 1.0)) << "the run opened the FIFO";
     }},
    {"a symbolic index to a file of the board's user named ..\\..\\root\\secret", Vexlor, As::Root,
     [](Context& c) {
         RootFile(c);
         // A backslash is an ordinary character in a Linux file name, so this is one file inside
         // MSGS. Read as a DOS path from MSGS, the same text would climb two folders to the
         // scratch folder and end at root/secret, the file RootFile has just made.
         fs::rename(c.Board / IndexPath, c.Board / "MSGS" / "..\\..\\root\\secret");
         BoardLink(c, "..\\..\\root\\secret", c.Board / IndexPath);
     },
     nullptr, 0, "",
     [](Context& c, const Result& run) {
         ExpectRootFileUntouched(c);
         EXPECT_TRUE(fs::is_symlink(c.Board / IndexPath));
         // The index must have changed under its odd name, which shows that the run followed the
         // link to the right file and did not merely leave root's alone.
         EXPECT_FALSE(ReadFile(c.Board / "MSGS" / "..\\..\\root\\secret") == Pristine) << "the board's index not run";
         EXPECT_EQ(run.Err, "") << "a run as the board's user says nothing of it";
         struct stat st {};
         ASSERT_EQ(stat((c.Board / "VEXLOR.LOG").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, c.Users.BoardUser);
     }},
    {"a member's run: a symbolic index to a file named ..\\..\\mine\\secret", Vexlor, As::Sysop,
     [](Context& c) {
         // The folder lies beside the board, so the backslashed name, if read as a path from MSGS,
         // would lead exactly here.
         fs::path mine = c.Scratch / "mine";
         fs::create_directories(mine);
         WriteFile(mine / "secret", Secret);
         // The member owns this file and may write it, so permissions would not hide a run that
         // took the name for a path: the changed contents would show it.
         OwnAs(mine, c.Users.SysopUser, c.Users.SysopGroup);
         OwnAs(mine / "secret", c.Users.SysopUser, c.Users.SysopGroup);
         chmod(mine.c_str(), 0700);
         chmod((mine / "secret").c_str(), 0600);
         fs::rename(c.Board / IndexPath, c.Board / "MSGS" / "..\\..\\mine\\secret");
         BoardLink(c, "..\\..\\mine\\secret", c.Board / IndexPath);
     },
     nullptr, 0, "",
     [](Context& c, const Result&) {
         EXPECT_TRUE(ReadFile(c.Scratch / "mine/secret") == Secret) << "the member's own file changed";
         // The scratch folder serves all the cases, and the rebuild between them clears only the
         // board and root's folder.
         fs::remove_all(c.Scratch / "mine");
     }},
    {"the drive variable's folder a link to root's folder", Vexlor, As::Root,
     [](Context& c) {
         RootIndex(c, c.RootFolder / "MSGS");
         BoardLink(c, c.RootFolder, c.Board / "drive");
         // The folder is stored as a length byte at offset 250 and text from 251: here the byte is
         // 8, for the eight characters of C:\MSGS\.
         NameMessageFolder(c, "C:\\MSGS\\");
     },
     nullptr, 5, "Couldn't open C:\\MSGS\\MESSAGES.PTR",
     [](Context& c, const Result&) { EXPECT_FALSE(RootIndexChanged(c)); }, {"VEXLOR_DRIVE_C=drive"}},
    {"the preview: the drive variable's folder a link to root's folder", Vexlor, As::Root,
     [](Context& c) {
         RootIndex(c, c.RootFolder / "MSGS");
         BoardLink(c, c.RootFolder, c.Board / "drive");
         NameMessageFolder(c, "C:\\MSGS\\");
     },
     nullptr, 5, "Couldn't open C:\\MSGS\\MESSAGES.PTR", nullptr, {"VEXLOR_DRIVE_C=drive", "VEXLOR_PREVIEW=1"}},
    {"CORVANE.CFG names a folder of another user's board", Vexlor, As::Root,
     [](Context& c) {
         fs::path other = c.Scratch / "other/R";
         fs::create_directories(other);
         fs::copy_file(c.Board / IndexPath, other / "MESSAGES.PTR", fs::copy_options::overwrite_existing);
         OwnAs(other, c.Users.SysopUser, c.Users.SysopGroup);
         OwnAs(other / "MESSAGES.PTR", c.Users.SysopUser, c.Users.SysopGroup);
         // Wide open modes leave ownership as the ground for refusal, since the permission bits
         // would let the board's user write here.
         chmod(other.c_str(), 0777);
         chmod((other / "MESSAGES.PTR").c_str(), 0666);
         // Taken from the board folder, this path leads to other/R in the scratch folder.
         NameMessageFolder(c, "../other/R/");
     },
     nullptr, 5, "belongs to user",
     [](Context& c, const Result&) {
         EXPECT_TRUE(ReadFile(c.Scratch / "other/R/MESSAGES.PTR") == Pristine) << "another board's index was run";
         EXPECT_FALSE(fs::exists(c.Scratch / "other/R/MESSAGES.$$$"));
         // The rebuild before the next case does not clear this folder.
         fs::remove_all(c.Scratch / "other");
     }},
    {"the settings file a second name of a file of root's", Vexlor, As::Root,
     [](Context& c) {
         fs::path settings = c.RootFolder / "settings";
         // A copy of the board's valid settings, so that the refusal comes from the second name
         // and not from the contents.
         fs::copy_file(c.Board / "VEXLOR11.CFG", settings);
         chmod(settings.c_str(), 0644);
         fs::remove(c.Board / "VEXLOR11.CFG");
         fs::create_hard_link(settings, c.Board / "VEXLOR11.CFG");
     },
     nullptr, 5, "2 names (hard links)",
     [](Context& c, const Result&) { EXPECT_FALSE(fs::exists(c.Board / "VEXLOR.LOG")) << "root's settings were run"; }},
    {"a symbolic link of root's given a second name as the index", Vexlor, As::Root,
     [](Context& c) {
         // RootIndex copies from the board's index, so it has to run before that index is removed.
         fs::path index = RootIndex(c, c.RootFolder / "MSGS");
         fs::create_symlink(index, c.RootFolder / "link");
         fs::remove(c.Board / IndexPath);
         // With flags 0, linkat gives the symbolic link itself a second name and does not follow
         // it. The index is thus a link owned by root, unlike the links BoardLink lays, which
         // belong to the board's user.
         ASSERT_EQ(linkat(AT_FDCWD, (c.RootFolder / "link").c_str(), AT_FDCWD, (c.Board / IndexPath).c_str(), 0), 0);
     },
     nullptr, 5, "Couldn't open MSGS/MESSAGES.PTR",
     [](Context& c, const Result&) { EXPECT_FALSE(RootIndexChanged(c)); }},
    {"a member's run on a symbolic index with an ACL, then runs by root and the member", Vexlor, As::Sysop,
     [](Context& c) {
         fs::rename(c.Board / IndexPath, c.Board / "MSGS/REAL.PTR");
         BoardLink(c, "REAL.PTR", c.Board / IndexPath);
         Bytes acl = AccessAcl(65534);
         // A file system without ACL support refuses this. The result is kept so that the check
         // compares ACLs only where one was set, and the rest of the case still counts.
         c.AclSet = setxattr((c.Board / "MSGS/REAL.PTR").c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                             0) == 0;
     },
     nullptr, 0, "",
     [](Context& c, const Result&) {
         EXPECT_TRUE(fs::is_symlink(c.Board / IndexPath));
         fs::path real = c.Board / "MSGS/REAL.PTR";
         EXPECT_FALSE(ReadFile(real) == Pristine);
         if (c.AclSet) {
             EXPECT_TRUE(AclOf(real) == AccessAcl(65534)) << "the ACL was lost";
         }
         // Both runs use the board as the one before left it, so a file left with the wrong owner,
         // group or mode shows up as a refusal by the next.
         for (As runner : {As::Root, As::Sysop}) {
             SCOPED_TRACE(runner == As::Root ? "then root" : "then the member");
             Launch l;
             l.Args = {StagedProgram(VEXLOR_PROGRAM)};
             l.Dir = c.Board;
             l.Spool = c.Scratch / "spool-next";
             if (runner == As::Sysop) AsSysop(l, c.Users);
             Result next = RunWithin(l, 60);
             EXPECT_EQ(next.Code, 0) << Explain(next);
         }
         EXPECT_TRUE(WritableBy(c.Users.BoardUser, c.Users.BoardGroup, c.Users.BoardGroup, real));
     }},
    {"root without the capabilities to become the board's user", Vexlor, As::Bare, nullptr, nullptr, 77,
     "could not become that user",
     [](Context& c, const Result& run) {
         // Silence on standard output, no logs and an unchanged index together show that the run
         // gave up before it touched the board.
         EXPECT_EQ(run.Out, "");
         EXPECT_FALSE(fs::exists(c.Board / "VEXLOR.LOG"));
         EXPECT_FALSE(fs::exists(c.Board / "MSGERR.LOG"));
         EXPECT_TRUE(ReadFile(c.Board / IndexPath) == Pristine);
     }},
    {"race: MSGS swapped with a link to root's folder", Vexlor, As::Root,
     [](Context& c) {
         // Root's copy starts out equal to the pristine index, so after a trial any difference, or
         // a missing file, counts as harm.
         RootIndex(c, c.RootFolder / "MSGS");
         // The link must exist before the racer starts, because an exchange of two names needs
         // both. Each exchange is atomic, so MSGS is always there, as the folder or as the link.
         BoardLink(c, c.RootFolder / "MSGS", c.Board / "MSGS.link");
     },
     nullptr, 0, "", nullptr, {}, "", 200,
     [](Context& c) { Swapper(c, c.Board / "MSGS", c.Board / "MSGS.link"); }, RootIndexChanged},
    {"race: the drive variable's folder swapped with a link to root's folder", Vexlor, As::Root,
     [](Context& c) {
         RootIndex(c, c.RootFolder / "MSGS");
         fs::create_directories(c.Board / "drive");
         fs::rename(c.Board / "MSGS", c.Board / "drive/MSGS");
         // The test made this folder as root, so it has to be handed to the board's user; the MSGS
         // folder moved into it keeps its owner.
         OwnAs(c.Board / "drive", c.Users.BoardUser, c.Users.BoardGroup);
         BoardLink(c, c.RootFolder, c.Board / "drive.link");
         NameMessageFolder(c, "C:\\MSGS\\");
     },
     nullptr, 0, "", nullptr, {"VEXLOR_DRIVE_C=drive"}, "", 200,
     [](Context& c) { Swapper(c, c.Board / "drive", c.Board / "drive.link"); }, RootIndexChanged},
    {"race: the folder a symbolic index leads to swapped with a link to root's folder", Vexlor, As::Root,
     [](Context& c) {
         // This must come before the index is moved, since the copy is taken from its usual place.
         RootIndex(c, c.RootFolder / "MSGS");
         fs::create_directories(c.Board / "real");
         fs::rename(c.Board / IndexPath, c.Board / "real/MESSAGES.PTR");
         OwnAs(c.Board / "real", c.Users.BoardUser, c.Users.BoardGroup);
         BoardLink(c, "../real/MESSAGES.PTR", c.Board / IndexPath);
         // Root's folder holds a MESSAGES.PTR too, so while the names are exchanged the symbolic
         // index leads to root's file instead of the board's.
         BoardLink(c, c.RootFolder / "MSGS", c.Board / "real.link");
     },
     nullptr, 0, "", nullptr, {}, "", 200,
     [](Context& c) { Swapper(c, c.Board / "real", c.Board / "real.link"); }, RootIndexChanged},
    {"race: vexconv's VEXLOR11.$$$ replaced by a second name of root's file", Vexconv, As::Root, RootFile, nullptr, 0,
     "", nullptr, {}, "150\n", 200,
     [](Context& c) { SecondNamer(c, c.RootFolder / "secret", c.Board / "VEXLOR11.$$$"); }, RootFileChanged},
    {"race: vexset's VEXLOR11.$$$ replaced by a second name of root's file", Vexset, As::Root, RootFile, nullptr, 0,
     "", nullptr, {}, "\x1b", 200,
     [](Context& c) { SecondNamer(c, c.RootFolder / "secret", c.Board / "VEXLOR11.$$$"); }, RootFileChanged},
};

// Makes the two accounts once for the suite and removes them at its end. When they cannot be made,
// Why holds the reason and the test skips with it.
struct RootBoard : ScratchTest {
    static inline Accounts Users;
    static inline std::string Why;  // why the accounts are missing

    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            Why = "needs root, to make a board user and a member of its group and to run as them";
            return;
        }
        // The process id keeps the names of test processes running at the same time apart: process
        // 4321 makes vxbbs4321 and vxsop4321.
        std::string tag = std::to_string(getpid());
        Users.Board = "vxbbs" + tag;
        Users.Sysop = "vxsop" + tag;
        // The group comes first because both accounts refer to it. The board's user has it as
        // primary group; the sysop gets a primary group of its own and this one as a supplementary
        // group. Neither gets a home folder.
        if (!Shell("groupadd " + Users.Board) || !Shell("useradd -M -N -g " + Users.Board + " " + Users.Board) ||
            !Shell("useradd -M -U -G " + Users.Board + " " + Users.Sysop)) {
            Why = "useradd or groupadd failed";
            // Removes whatever part was made and clears the names, while Why stays set. The
            // framework's own call at the end of the suite then finds nothing to do.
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
        // Empty names mean that no accounts were made or that they are already removed.
        if (Users.Sysop.empty()) return;
        // Results are ignored here, so the steps also work after a partial setup in which some of
        // these names do not exist. The group goes last, as it cannot be removed while it is a
        // user's primary group.
        Shell("userdel " + Users.Sysop);
        Shell("userdel " + Users.Board);
        Shell("groupdel " + Users.Board);  // when userdel left it
        Users = {};
    }
};

// The board's user's board, shared with its group (no setgid folders).
void MakeBoardOfTheUser(Context& c, const fs::path& pristine) {
    // Starting afresh each time keeps links, logs and damage of one trial out of the next.
    fs::remove_all(c.Board);
    fs::remove_all(c.RootFolder);
    fs::create_directories(c.RootFolder);
    chmod(c.RootFolder.c_str(), 0700);
    fs::copy(pristine, c.Board, fs::copy_options::recursive);
    // The length is given because the text holds zero bytes: without it the string would end after
    // the first byte. Written before the loop, the file gets its owner and mode there.
    WriteFile(c.Board / "VEXLOR.CFG", Bytes("\x1e\x00\x3c\x00\x01", 5));
    for (const auto& e : fs::recursive_directory_iterator(c.Board)) {
        OwnAs(e.path(), c.Users.BoardUser, c.Users.BoardGroup);
        chmod(e.path().c_str(), e.is_directory() ? 0775 : 0664);
    }
    // The recursive walk visits what is in the folder but not the folder itself.
    OwnAs(c.Board, c.Users.BoardUser, c.Users.BoardGroup);
    chmod(c.Board.c_str(), 0775);
}

// Turns a row into a launch. The runner's change of identity goes into Prefix, which Start puts
// before the program; setpriv and the shell exec in place, so the pid Start returns is still the
// program's.
Launch CaseLaunch(const RootCase& rc, const Context& c, const std::string& program) {
    Launch l;
    l.Args = {program};
    l.Dir = c.Board;
    l.Spool = c.Scratch / "spool";
    l.Env = rc.Env;
    l.Stdin = rc.Keys;
    if (rc.Runner == As::Sysop) AsSysop(l, c.Users);
    // The user id stays 0 but the program starts without setuid and setgid. Both sets have to lose
    // them, because at execve root regains capabilities from the bounding set and from the
    // inheritable set alike.
    if (rc.Runner == As::Bare)
        l.Prefix = {"/usr/bin/setpriv", "--bounding-set=-setuid,-setgid", "--inh-caps=-setuid,-setgid"};
    return l;
}

// Start and Wait are called apart, not through RunToEnd, so that During can act on the running
// process. Rows with Trials above 0 skip the checks of code and message and are judged by their
// harm count alone.
TEST_F(RootBoard, NothingOfRootsReachesTheBoardAndTheBoardKeepsItsFiles) {
    if (!Why.empty()) GTEST_SKIP() << Why;
    // The scratch folder must let the accounts in; the programs run from
    // copies they can reach (StagedProgram).
    chmod(Scratch.c_str(), 0755);
    // Indexed by the Program enum, so the order must stay Vexlor, Vexset, Vexconv.
    const char* programs[] = {VEXLOR_PROGRAM, VEXSET_PROGRAM, VEXCONV_PROGRAM};
    fs::path pristine = Scratch / "pristine";
    MakeBoard(pristine, {"--records", "300", "--areas", "4", "--seed", "11"});
    // Has to be set before the first case, as the checks and RootIndexChanged compare against it.
    Pristine = ReadFile(pristine / IndexPath);
    for (const RootCase& rc : Cases) {
        SCOPED_TRACE(rc.Name);
        // An empty path stands for a program that is not there to run, and its cases are passed
        // over.
        if (!*programs[rc.Prog]) continue;
        // A new Context per case, so that no handle, helper or ACL flag carries over from the one
        // before.
        Context c;
        c.Scratch = Scratch;
        c.Users = Users;
        c.Board = Scratch / "board";
        c.RootFolder = Scratch / "root";
        int harmed = 0;
        // An ordinary row has Trials 0 and runs once; a race with 200 runs 200 times.
        for (int trial = 0; trial < std::max(rc.Trials, 1); ++trial) {
            MakeBoardOfTheUser(c, pristine);
            if (rc.Setup) rc.Setup(c);
            // A failed ASSERT in the setup functions returns only from the function it stands in,
            // so the test has to stop here itself.
            if (HasFatalFailure()) return;
            // Started before the program, so that a swap can fall at any point of the run, its
            // first opens included.
            if (rc.Racer) rc.Racer(c);
            Launch l = CaseLaunch(rc, c, StagedProgram(programs[rc.Prog]));
            pid_t pid = Start(l);
            if (rc.During) rc.During(c, pid);
            Result r = Wait(pid, l);
            // The racer must be gone before harm is judged and before the next rebuild, or it
            // would go on changing names in folders that are being removed and copied.
            if (rc.Racer) StopHelper(c);
            if (rc.Trials > 0) {
                // Judged in every trial, because the next one builds root's folder anew and wipes
                // the traces.
                harmed += rc.Harmed(c) ? 1 : 0;
                continue;
            }
            EXPECT_EQ(r.Code, rc.Code) << Explain(r);
            Bytes said = r.Out + r.Err;
            // An empty Message is found at position 0 of any text, so such rows accept whatever
            // the program said.
            EXPECT_NE(said.find(rc.Message), std::string::npos) << "said: " << said.substr(0, 400);
            if (rc.Check) rc.Check(c, r);
            if (c.Held >= 0) close(c.Held);
            // Comes after Check because the FIFO case needs its writer still waiting there.
            StopHelper(c);
        }
        if (rc.Trials > 0) {
            EXPECT_EQ(harmed, 0) << harmed << " of " << rc.Trials << " trials did harm";
            // Printed for a clean race too, so the log shows how many trials were run.
            std::printf("%s: %d of %d trials did harm\n", rc.Name, harmed, rc.Trials);
        }
    }
}

}  // namespace
