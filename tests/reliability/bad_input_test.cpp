// Bad inputs a sysop can meet: a folder, FIFO or device where a file is
// expected, a file that cannot be read, a symbolic link loop, links in the
// place of work files and logs, a read-only message folder, names with odd
// bytes, closed standard handles, a file-size limit, logs left by a run as
// root. Each run ends, at once, with a clear message and its exit code, and
// no file that was there is lost.
#include <sys/stat.h>

#include <functional>
#include <iostream>

#include "common/board_files.h"
#include "tests/reliability/boards.h"
#include "tests/support/staged_program.h"

namespace {

using namespace rel;

// The test uses these values as indexes into its programs array, so the two orders must stay the
// same.
enum Program { Vexlor, Vexconv, Vexset };

// Conditions that Setup cannot make by changing files alone. The test turns each into a mount, a
// launch prefix, closed handles or an extra run around the program.
enum Special {
    Plain,
    AsNobody,          // run as user nobody, so that permissions count
    MsgsReadOnly,      // the message folder on a read-only file system
    BoardReadOnly,     // the board folder on a read-only file system
    HandlesClosed,     // started with standard input, output and error closed
    SizeLimit,         // a file-size limit (ulimit -f) below the index's size
    RootThenNobody,    // the board belongs to nobody; a run as root, then one as nobody
};

// One row of the table. The fields are filled by position, so a row that needs Check must also
// spell out How and Keys, as in `Plain, "", VictimUntouched`. Setup runs on a freshly laid board,
// before the snapshot that the later comparison starts from.
struct BadInput {
    const char* Name;
    Program Prog;
    void (*Setup)(const fs::path& board);
    int Code;
    const char* Message;  // in the standard output, the standard error or MSGERR.LOG; texts apart by a tab each
    Special How = Plain;
    const char* Keys = "";  // vexset's keys, vexconv's answer
    // Runs after the exit code and message checks and before the general comparison of files. For
    // RootThenNobody it is the only check of the files. Null means nothing more to check.
    void (*Check)(const fs::path& board) = nullptr;  // what else must hold afterwards
};

// The old entry must go first: mkfifo and create_symlink fail on a name that exists, and a folder
// cannot be made where a file stands. A missing path is no error for remove_all, and a link is
// removed itself, not its target.
void Replace(const fs::path& p, const std::function<void()>& make) {
    fs::remove_all(p);
    make();
}
// The folder inside keeps this one from being empty, so a plain rmdir cannot clear it out of the
// way.
void MakeFolder(const fs::path& p) { Replace(p, [&] { fs::create_directories(p / "inside"); }); }
// The link's target is its own bare file name, which is looked up in the link's own folder.
// MSGINFO.SYS thus leads to MSGINFO.SYS, and opening it fails without end of the chain being
// found.
void MakeLoop(const fs::path& p) { Replace(p, [&] { fs::create_symlink(p.filename(), p); }); }
// Permission bits do not stop root, so the rows that use this also ask for AsNobody. Setup runs
// after LayBoard has opened up all permissions, so this is what the program meets.
void Unreadable(const fs::path& p) { fs::permissions(p, fs::perms::none); }
void MakeFifo(const fs::path& p) { Replace(p, [&] { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }); }
// The link comes first and its target second, the reverse of create_symlink. The target is stored
// as given, so a relative one would be resolved from the link's folder.
void LinkTo(const fs::path& p, const fs::path& target) { Replace(p, [&] { fs::create_symlink(target, p); }); }

// A file outside the board that a link in the board leads to; ^Z in its
// last bytes, so that a cut by the log's append would show.
const Bytes VictimBytes = "root's own file\r\n\x1A after the mark";
// Lies beside the board, not in it, so the snapshots of the board do not cover it and
// VictimUntouched has to compare it.
fs::path Victim(const fs::path& board) { return board.parent_path() / "victim"; }
void LinkToVictim(const fs::path& p, const fs::path& board) {
    // Written anew for each case, so that damage done in one case cannot show up in the next.
    WriteFile(Victim(board), VictimBytes);
    LinkTo(p, Victim(board));
}
void VictimUntouched(const fs::path& board) {
    EXPECT_TRUE(ReadFile(Victim(board)) == VictimBytes) << "the file behind the link changed";
}

// For the run with closed standard handles. A newly opened file gets the lowest free descriptor,
// so a board file may become number 1 or 2, and an error report meant for the screen would then be
// written into it.
void NoReportInAnyFile(const fs::path& board) {
    for (const auto& e : fs::recursive_directory_iterator(board))
        EXPECT_EQ(ReadFile(e.path()).find("Runtime error"), std::string::npos) << e.path();
}

// After the run as root and the one as nobody, the logs and the index must all belong to 65534,
// the user and group that setpriv switches to. The index is included because a replacement made by
// root would otherwise be root's file.
void OwnedByNobody(const fs::path& board) {
    for (const char* name : {"MSGERR.LOG", "VEXLOR.LOG", IndexPath}) {
        struct stat st {};
        ASSERT_EQ(stat((board / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
    }
}

// A CORVANE.CFG naming `directory` (any bytes, up to 20).
void NameMessageFolder(const fs::path& board, const Bytes& directory) {
    Bytes cfg = ReadFile(board / "CORVANE.CFG");
    // The text is stored as a length byte followed by its bytes, without a terminator. The name
    // M\xC9SSAGES/ gives a length of 9 and fills the 9 bytes after it; what the field held beyond
    // them stays but no longer counts. In the NUL case the length is 18, so the NUL is part of the
    // name.
    cfg[CorvaneCfgPathOffset] = char(directory.size());
    std::copy(directory.begin(), directory.end(), cfg.begin() + CorvaneCfgPathOffset + 1);
    WriteFile(board / "CORVANE.CFG", cfg);
}

// Rows with code 0 and an empty Message prove nothing by their text: there the files are the
// evidence. Where a work or temporary file is a link to the index, the old settings or the area
// file, a program that wrote through the link would spoil the file behind it, and the comparison
// afterwards would show that.
const BadInput Cases[] = {
    // The deletion run.
    {"settings file is a folder", Vexlor, [](const fs::path& b) { MakeFolder(b / "VEXLOR11.CFG"); }, 5,
     "You need to run VEXSET!\t is a folder, not a file."},
    {"index is a folder", Vexlor, [](const fs::path& b) { MakeFolder(b / IndexPath); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR\tVexlor: MESSAGES.PTR in the message folder MSGS/ (\t/MSGS) is a folder, not a file."},
    {"first work file is a folder", Vexlor, [](const fs::path& b) { MakeFolder(b / AgeWork); }, 5,
     "Couldn't open MSGS/MESSAGES.$$$"},
    {"second work file is a folder", Vexlor, [](const fs::path& b) { MakeFolder(b / CountWork); }, 5,
     "file access denied (MSGS/MESSAGES.$$1: not a plain file)"},
    {"run report is a folder", Vexlor, [](const fs::path& b) { MakeFolder(b / "VEXLOR.LOG"); }, 5,
     "file access denied (VEXLOR.LOG: not a plain file)"},
    {"error log is a folder", Vexlor, [](const fs::path& b) { MakeFolder(b / "MSGERR.LOG"); }, 5,
     "file access denied (MSGERR.LOG: not a plain file)"},
    {"message folder is a file", Vexlor,
     [](const fs::path& b) { Replace(b / "MSGS", [&] { WriteFile(b / "MSGS", "x"); }); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR"},
    {"settings file cannot be read", Vexlor, [](const fs::path& b) { Unreadable(b / "VEXLOR11.CFG"); }, 5,
     "You need to run VEXSET!\t cannot be read: file access denied", AsNobody},
    {"index cannot be read", Vexlor, [](const fs::path& b) { Unreadable(b / IndexPath); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR\t/MSGS) cannot be read: file access denied", AsNobody},
    {"message folder cannot be written", Vexlor,
     [](const fs::path& b) { fs::permissions(b / "MSGS", fs::perms::owner_read | fs::perms::owner_exec |
                                                             fs::perms::others_read | fs::perms::others_exec); },
     5, "Couldn't open MSGS/MESSAGES.$$$", AsNobody},
    {"index is a symbolic link loop", Vexlor, [](const fs::path& b) { MakeLoop(b / IndexPath); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR"},
    {"message folder is a symbolic link loop", Vexlor, [](const fs::path& b) { MakeLoop(b / "MSGS"); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR"},
    {"settings file is a symbolic link loop", Vexlor, [](const fs::path& b) { MakeLoop(b / "VEXLOR11.CFG"); }, 5,
     "You need to run VEXSET!"},
    {"message folder on a read-only file system", Vexlor, [](const fs::path&) {}, 5,
     "Couldn't open MSGS/MESSAGES.$$$", MsgsReadOnly},
    {"first work file is a symbolic link to the index", Vexlor,
     [](const fs::path& b) { fs::create_symlink("MESSAGES.PTR", b / AgeWork); }, 0, ""},
    {"second work file is a hard link to the index", Vexlor,
     [](const fs::path& b) { fs::create_hard_link(b / IndexPath, b / CountWork); }, 0, ""},
    {"message folder text holds a NUL byte", Vexlor,
     [](const fs::path& b) { NameMessageFolder(b, Bytes("MSGS/MESSAGES.PTR\0", 18)); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR"},
    {"settings file is a FIFO", Vexlor, [](const fs::path& b) { MakeFifo(b / "VEXLOR11.CFG"); }, 5,
     "You need to run VEXSET!"},
    {"board configuration is a FIFO", Vexlor, [](const fs::path& b) { MakeFifo(b / "CORVANE.CFG"); }, 5,
     "Couldn't find your configuration file!"},
    {"index is a FIFO", Vexlor, [](const fs::path& b) { MakeFifo(b / IndexPath); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR\t/MSGS) is a device, FIFO or socket, not a file."},
    {"index is a link to a device", Vexlor, [](const fs::path& b) { LinkTo(b / IndexPath, "/dev/zero"); }, 5,
     "Couldn't open MSGS/MESSAGES.PTR"},
    {"run report is a FIFO", Vexlor, [](const fs::path& b) { MakeFifo(b / "VEXLOR.LOG"); }, 5,
     "file access denied (VEXLOR.LOG: not a plain file)"},
    {"error log is a FIFO", Vexlor, [](const fs::path& b) { MakeFifo(b / "MSGERR.LOG"); }, 5,
     "file access denied (MSGERR.LOG: not a plain file)"},
    {"run report is a symbolic link to another file", Vexlor,
     [](const fs::path& b) { LinkToVictim(b / "VEXLOR.LOG", b); }, 0, "", Plain, "",
     [](const fs::path& b) {
         VictimUntouched(b);
         // symlink_status looks at the entry itself. Following it would find the victim, also a
         // regular file, and a link left in place would pass.
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(b / "VEXLOR.LOG")));
     }},
    {"error log is a symbolic link to another file", Vexlor,
     [](const fs::path& b) { LinkToVictim(b / "MSGERR.LOG", b); }, 5,
     "file access denied (MSGERR.LOG: a symbolic link, which is not followed here)", Plain, "",
     VictimUntouched},
    {"standard handles closed", Vexlor, [](const fs::path& b) { MakeFolder(b / "VEXLOR.LOG"); }, 5, "",
     HandlesClosed, "", NoReportInAnyFile},
    {"file-size limit below the index's size", Vexlor, [](const fs::path&) {}, 101,
     "Runtime error 101: disk write error (MSGS/MESSAGES.$$$)", SizeLimit, "",
     [](const fs::path& b) { EXPECT_FALSE(fs::exists(b / AgeWork)); }},
    {"logs left by a first run as root", Vexlor, [](const fs::path&) {}, 0, "", RootThenNobody, "", OwnedByNobody},
    {"message folder name with bytes above 127", Vexlor,
     [](const fs::path& b) {
         // The folder and the text in CORVANE.CFG must change together, or the index would not be
         // found. The index then has another path than IndexPath, which is why later checks go by
         // the ending MESSAGES.PTR.
         fs::rename(b / "MSGS", b / "M\xC9SSAGES");
         NameMessageFolder(b, "M\xC9SSAGES/");
     },
     0, ""},

    // The converter.
    {"old settings file is a folder", Vexconv, [](const fs::path& b) { MakeFolder(b / "VEXLOR.CFG"); }, 5,
     "Sorry, but I couldn't find your old VEXLOR.CFG file!\t is a folder, not a file; nothing was converted.", Plain,
     "150\n"},
    {"new settings file is a folder", Vexconv, [](const fs::path& b) { MakeFolder(b / "VEXLOR11.CFG"); }, 5,
     "file access denied (VEXLOR11.CFG: not a plain file)", Plain, "150\n"},
    {"old settings file cannot be read", Vexconv, [](const fs::path& b) { Unreadable(b / "VEXLOR.CFG"); }, 5,
     "Sorry, but I couldn't find your old VEXLOR.CFG file!", AsNobody, "150\n"},
    {"old settings file is a symbolic link loop", Vexconv, [](const fs::path& b) { MakeLoop(b / "VEXLOR.CFG"); },
     5, "Sorry, but I couldn't find your old VEXLOR.CFG file!", Plain, "150\n"},
    {"settings folder on a read-only file system", Vexconv, [](const fs::path&) {}, 5,
     "file access denied (VEXLOR11.$$$)", BoardReadOnly, "150\n"},
    {"old settings file is a FIFO", Vexconv, [](const fs::path& b) { MakeFifo(b / "VEXLOR.CFG"); }, 5,
     "Sorry, but I couldn't find your old VEXLOR.CFG file!", Plain, "150\n"},
    {"new settings file is a FIFO", Vexconv, [](const fs::path& b) { MakeFifo(b / "VEXLOR11.CFG"); }, 5,
     "file access denied (VEXLOR11.CFG: not a plain file)", Plain, "150\n"},
    {"temporary file is a symbolic link to the old settings", Vexconv,
     [](const fs::path& b) { fs::create_symlink("VEXLOR.CFG", b / "VEXLOR11.$$$"); }, 0, "", Plain, "150\n"},

    // The editor (Esc in the browser saves).
    {"area file is a folder", Vexset, [](const fs::path& b) { MakeFolder(b / "MSGINFO.SYS"); }, 5,
     "Couldn't find MSGINFO.SYS!!\t is a folder, not a file.", Plain, "\x1b"},
    {"area file cannot be read", Vexset, [](const fs::path& b) { Unreadable(b / "MSGINFO.SYS"); }, 5,
     "Couldn't find MSGINFO.SYS!!\t cannot be read: file access denied.", AsNobody, "\x1b"},
    {"area file is a symbolic link loop", Vexset, [](const fs::path& b) { MakeLoop(b / "MSGINFO.SYS"); }, 5,
     "Couldn't find MSGINFO.SYS!!", Plain, "\x1b"},
    {"settings file is a folder", Vexset, [](const fs::path& b) { MakeFolder(b / "VEXLOR11.CFG"); }, 5,
     "file access denied (VEXLOR11.CFG: not a plain file)", Plain, "\r\r\rN\x1b"},
    {"settings folder on a read-only file system", Vexset, [](const fs::path&) {}, 5,
     "file access denied (VEXLOR11.$$$)", BoardReadOnly, "\x1b"},
    {"area file is a FIFO", Vexset, [](const fs::path& b) { MakeFifo(b / "MSGINFO.SYS"); }, 5,
     "Couldn't find MSGINFO.SYS!!", Plain, "\x1b"},
    {"settings file is a FIFO", Vexset, [](const fs::path& b) { MakeFifo(b / "VEXLOR11.CFG"); }, 5,
     "file access denied (VEXLOR11.CFG: not a plain file)", Plain, "\r\r\rN\x1b"},
    {"temporary file is a symbolic link to the area file", Vexset,
     [](const fs::path& b) { fs::create_symlink("MSGINFO.SYS", b / "VEXLOR11.$$$"); }, 0, "", Plain, "\x1b"},
};

// Files a run may leave or rewrite without losing anything.
bool IsLogOrWorkFile(const std::string& name) {
    // Paths are relative to the board and compared whole. This exempts contents only: a FIFO under
    // one of these names is still checked, since ExpectNothingLost tests for that first.
    return name == "MSGERR.LOG" || name == "VEXLOR.LOG" || name == AgeWork || name == CountWork ||
           name == "VEXLOR11.$$$";
}

// Computes the references once in SetUp, then lets the test lay a new board from them for each
// row. ConvertedCfg is the exact output expected of the converter for OldCfg.
struct BadInputs : ScratchTest {
    VexlorRefs Refs;
    Bytes OldCfg, ConvertedCfg, Areas, Settings;

    void SetUp() override {
        ScratchTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before Scratch is used.
        if (HasFatalFailure()) return;
        // User nobody must reach the boards.
        fs::permissions(Scratch, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::path pristine = Scratch / "pristine";
        MakeBoard(pristine, {"--records", "300", "--areas", "4", "--seed", "11"});
        // Must come before the references are computed. Areas 1, 4 and so on get a maximum of 3,
        // which gives pass 2 something to mark; ComputeVexlorRefs fails if pass 1 and the final
        // index are the same.
        WriteFile(pristine / "VEXLOR11.CFG", WithSmallMaximums(ReadFile(pristine / "VEXLOR11.CFG"), 3));
        ComputeVexlorRefs(Scratch, TakeSnapshot(pristine), Refs);
        // Six records of 5 bytes become six of 7. The two added bytes are 150, low byte first, the
        // answer that the converter's rows type in. Record 0 goes from 1E 00 3C 00 00 to 1E 00 3C
        // 00 00 96 00. The explicit lengths are needed because the records hold zero bytes.
        for (int i = 0; i < 6; ++i) {
            const char rec[5] = {char(30 + i), 0, char(60 + i), 0, char(i % 2)};
            OldCfg.append(rec, 5);
            ConvertedCfg.append(rec, 5);
            ConvertedCfg += Bytes("\x96\x00", 2);
        }
        Areas = Refs.Board.at("MSGINFO.SYS");
        Settings = Refs.Board.at("VEXLOR11.CFG");
    }

    // Puts the board into the same state before each row, whatever the last one left. The
    // converter and the editor get only the files they work on, and both start with an existing
    // VEXLOR11.CFG, so that its loss can be noticed.
    void LayBoard(Program p, const fs::path& board) {
        if (p == Vexlor) {
            WriteSnapshot(board, Refs.Board);
        } else {
            fs::remove_all(board);
            fs::create_directories(board);
            if (p == Vexconv) WriteFile(board / "VEXLOR.CFG", OldCfg);
            if (p == Vexset) WriteFile(board / "MSGINFO.SYS", Areas);
            WriteFile(board / "VEXLOR11.CFG", Settings);
        }
        // Lets user nobody read and write everything, so that a refusal comes from what Setup
        // takes away later and not from the umask. The iterator does not visit the board folder
        // itself, hence the separate call below.
        for (const auto& e : fs::recursive_directory_iterator(board))
            fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
        fs::permissions(board, fs::perms::all, fs::perm_options::add);
    }

    // Every regular file that was there before the run is still there with
    // its bytes; the index may be any whole version of itself, and the
    // settings the converter's complete output.
    void ExpectNothingLost(Program p, const Snapshot& before, const fs::path& board) {
        Snapshot after = TakeSnapshot(board);
        // Goes through the files from before the run only, so new files are no failure.
        for (const auto& [name, bytes] : before) {
            auto it = after.find(name);
            // Stands before the exemption of logs and work files, so that a FIFO in the place of
            // VEXLOR.LOG must survive too.
            if (bytes == "|") {
                // A FIFO or device is refused, never removed nor replaced.
                EXPECT_TRUE(it != after.end() && it->second == "|") << name << " is no longer what it was";
                continue;
            }
            if (bytes == "/" || bytes.starts_with("->") || IsLogOrWorkFile(name)) continue;
            // The converter may erase its input, but only once the complete result is in place. If
            // the old file is still there, it falls through to the plain comparison below.
            if (p == Vexconv && name == "VEXLOR.CFG" && it == after.end()) {
                EXPECT_TRUE(after.count("VEXLOR11.CFG") && after["VEXLOR11.CFG"] == ConvertedCfg)
                    << "VEXLOR.CFG erased without a complete VEXLOR11.CFG";
                continue;
            }
            if (it == after.end()) {
                ADD_FAILURE() << name << " is gone";
                continue;
            }
            // Pass 1 and pass 2 each give a whole index, so a failed run may leave any of the
            // three versions. For runs that end with code 0 the test asks for the final one as
            // well.
            if (p == Vexlor && name.ends_with("MESSAGES.PTR")) {
                IndexState s = Classify(board, Refs, name.c_str());
                EXPECT_TRUE(IsWholeVersion(s))
                    << "MESSAGES.PTR is " << StateName(s);
            } else if (p == Vexconv && name == "VEXLOR11.CFG") {
                EXPECT_TRUE(it->second == bytes || it->second == ConvertedCfg) << "VEXLOR11.CFG is partial";
            } else {
                EXPECT_TRUE(it->second == bytes) << name << " changed";
            }
        }
    }
};

// Makes one folder read-only by mounting it on itself, which leaves the rest of the file system
// writable. It needs the right to mount; on failure it returns false with the reason in `why`.
// After true, the caller must unmount the folder.
bool BindReadOnly(const fs::path& dir, std::string& why) {
    // Two calls are needed because Linux ignores the read-only flag when a bind mount is first
    // made; only the remount applies it.
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // Read before umount2, which may set errno anew. The unmount is for the case that the bind
        // worked and the remount did not: a mount left there would get in the way when the next
        // board is laid.
        why = std::strerror(errno);
        umount2(dir.c_str(), MNT_DETACH);
        return false;
    }
    return true;
}

// Takes each row through the same steps: lay the board, spoil it, take a snapshot, run the
// program, then compare exit code, message and files. EXPECT checks let the remaining rows run
// after a failure, and the trace names the row.
TEST_F(BadInputs, ClearMessageAndNothingLost) {
    const char* programs[] = {VEXLOR_PROGRAM, VEXCONV_PROGRAM, VEXSET_PROGRAM};
    const bool canSwitchUser = access("/usr/bin/setpriv", X_OK) == 0;
    int shown = 0;
    for (const BadInput& c : Cases) {
        SCOPED_TRACE(c.Name);
        if (std::string(programs[c.Prog]).empty()) continue;
        bool asNobody = c.How == AsNobody || c.How == RootThenNobody;
        if (asNobody && !canSwitchUser) {
            std::cout << "skipped, no setpriv to run as nobody: " << c.Name << "\n";
            continue;
        }
        fs::path board = Scratch / "board", spool = Scratch / "spool";
        LayBoard(c.Prog, board);
        c.Setup(board);
        // Taken after Setup, so that a planted FIFO is among the things that must survive and a
        // file that Setup removed is not missed.
        Snapshot before = TakeSnapshot(board);

        fs::path readOnly = c.How == MsgsReadOnly ? board / "MSGS" : board;
        if (c.How == MsgsReadOnly || c.How == BoardReadOnly) {
            std::string why;
            if (!BindReadOnly(readOnly, why)) {
                std::cout << "skipped, cannot mount read-only (" << why << "): " << c.Name << "\n";
                continue;
            }
        }
        Launch l;
        l.Args = {programs[c.Prog]};
        l.Dir = board;
        l.Spool = spool;
        l.Stdin = c.Keys;
        l.CloseStandardHandles = c.How == HandlesClosed;
        // The limit is in bytes, unlike that of ulimit -f, which counts blocks. It is set on the
        // launched program, so the test's own writing is not held back.
        if (c.How == SizeLimit) l.Prefix = {"/usr/bin/prlimit", "--fsize=60000"};
        if (c.How == RootThenNobody) {
            // The board is nobody's; the first run is root's (its crontab, say).
            for (const auto& e : fs::recursive_directory_iterator(board))
                ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
            // The iterator above lists only what is in the board, not the folder itself. lchown
            // changes a link and not the file it leads to.
            ASSERT_EQ(lchown(board.c_str(), 65534, 65534), 0);
            l.FakeDate = false;
            Result first = RunWithin(l, 60);
            ASSERT_EQ(first.Code, 0) << Explain(first);
        }
        // Comes after the first run of RootThenNobody, so that one still runs as root and only the
        // second as nobody. Clearing the groups matters because root's supplementary groups would
        // otherwise still grant access.
        if (asNobody) {
            l.Prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            l.FakeDate = false;  // libfaketime needs a semaphore nobody may not make
            l.Args[0] = StagedProgram(l.Args[0]);  // a copy nobody can reach
        }
        // A plain open of a FIFO for reading waits until a writer comes, so a program that did not
        // check the kind of file first would hang here.
        Result r = RunWithin(l, 60);
        // Before the checks and any `continue`, since the next row has to rewrite this same board.
        if (c.How == MsgsReadOnly || c.How == BoardReadOnly) umount2(readOnly.c_str(), MNT_DETACH);

        EXPECT_EQ(r.Code, c.Code) << Explain(r);
        Bytes said = r.Out + r.Err + ReadFile(board / "MSGERR.LOG");
        // Looks for each tab-separated text by itself, in any order, so the changing path between
        // two texts need not be known. The last text has no tab after it: with 23 characters left,
        // size plus 1 would be 24, and min keeps remove_prefix within the 23. An empty Message
        // skips the loop.
        for (std::string_view rest = c.Message; !rest.empty();) {
            std::string_view text = rest.substr(0, rest.find('\t'));
            rest.remove_prefix(std::min(rest.size(), text.size() + 1));
            EXPECT_NE(said.find(text), std::string::npos) << "said: " << said.substr(0, 300);
        }
        if (c.Check) c.Check(board);
        if (c.How == RootThenNobody) continue;  // two runs, on the real date: no reference to compare with
        ExpectNothingLost(c.Prog, before, board);
        // A run that reports success must have finished both passes, so an index that is merely
        // whole is not enough. Names come from the snapshot because one row renames the message
        // folder.
        if (c.Prog == Vexlor && c.Code == 0) {
            for (const auto& [name, bytes] : before) {
                if (name.ends_with("MESSAGES.PTR") && bytes != "/" && bytes != "|" && !bytes.starts_with("->")) {
                    EXPECT_EQ(Classify(board, Refs, name.c_str()), IndexState::Final);
                }
            }
        }
        // Success means both halves: the complete new settings are there and the old file is gone.
        // ExpectNothingLost alone would also accept a run that did nothing.
        if (c.Prog == Vexconv && c.Code == 0) {
            EXPECT_TRUE(ReadFile(board / "VEXLOR11.CFG") == ConvertedCfg);
            EXPECT_FALSE(fs::exists(board / "VEXLOR.CFG"));
        }
        // Counts the rows that got this far, failed checks included. Skipped rows and
        // RootThenNobody leave the loop earlier.
        ++shown;
    }
    std::cout << shown << " bad inputs shown\n";
}

}  // namespace
