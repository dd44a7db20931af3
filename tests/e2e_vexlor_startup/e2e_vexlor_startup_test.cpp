// The built vexlor, run as a sysop runs it: in a board folder, without a
// terminal, its output redirected, the date fixed at 15 March 1990.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/board_files.h"
#include "tests/e2e_common/files.h"
#include "tests/support/child.h"
#include "tests/support/staged_program.h"

namespace {

namespace fs = std::filesystem;

std::string Record(uint16_t publicDays, uint16_t privateDays, uint8_t received, int16_t max) {
    uint16_t m = uint16_t(max);
    const char bytes[7] = {char(publicDays & 0xFF), char(publicDays >> 8), char(privateDays & 0xFF),
                           char(privateDays >> 8),  char(received),        char(m & 0xFF),
                           char(m >> 8)};
    return std::string(bytes, 7);
}

struct RunResult {
    int Code = -1;
    std::string Out;
    std::string Err;
};

struct VexlorProgram : ::testing::Test {
    fs::path Dir;    // the board folder, current folder of the program
    fs::path Spool;  // where its output is caught
    uid_t RunAs = 0;  // another user (and group of that number) to run as

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexe2e.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Spool = pattern;
        Dir = Spool / "board";
        fs::create_directory(Dir);
        ASSERT_EQ(access(FAKETIME_LIBRARY, R_OK), 0) << "libfaketime is missing: run tools/install-deps";
    }
    void TearDown() override { fs::remove_all(Spool); }

    // Runs vexlor with these parameters; standard output goes to `outPath`
    // when given, else to a file that the result carries.
    RunResult Vexlor(std::vector<std::string> params, const std::string& outPath = "") {
        // Another user runs a copy it can reach.
        std::vector<std::string> args = {RunAs != 0 ? StagedProgram(VEXLOR_PROGRAM) : std::string(VEXLOR_PROGRAM)};
        args.insert(args.end(), params.begin(), params.end());
        fs::path out = outPath.empty() ? Spool / "stdout" : fs::path(outPath);
        fs::path err = Spool / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            setsid();  // no controlling terminal, as under a scheduler
            setenv("LD_PRELOAD", FAKETIME_LIBRARY, 1);
            setenv("FAKETIME", "@1990-03-15 12:00:00", 1);
            setenv("FAKETIME_DISABLE_SHM", "1", 1);
            // libfaketime is preloaded ahead of a sanitizer's run-time.
            std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
            asan += ":verify_asan_link_order=0:detect_leaks=0";
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
            if (chdir(Dir.c_str()) != 0) _exit(120);
            if (!StandardHandlesOnFiles("/dev/null", out.c_str(), err.c_str())) _exit(121);
            if (RunAs != 0 && (setgroups(0, nullptr) != 0 || setgid(RunAs) != 0 || setuid(RunAs) != 0)) _exit(123);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(122);
        }
        RunResult run;
        int status = 0;
        waitpid(pid, &status, 0);
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (outPath.empty()) run.Out = ReadFile(out);
        run.Err = ReadFile(err);
        return run;
    }
};

const std::string Listing2 =
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF \r\n"
    "\xB3 Area \xB3 Public \xB3 Private \xB3  NumMsgs  \xB3 RcvPrv \xB3 \r\n"
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9 \r\n"
    "    1      30        60         150        Y\r\n"
    "    2       7        14          -1        N\r\n";

TEST_F(VexlorProgram, ListsTheSettingsOnStandardOutput) {
    WriteFile(Dir / "VEXLOR11.CFG", Record(30, 60, 1, 150) + Record(7, 14, 0, -1));
    for (auto params : {std::vector<std::string>{"S"}, {"s"}, {"S", "more", "words"}}) {
        SCOPED_TRACE(params[0]);
        RunResult run = Vexlor(params);
        EXPECT_EQ(run.Code, 0);
        EXPECT_EQ(run.Out, Listing2);
        EXPECT_EQ(run.Err, "");
    }
    EXPECT_FALSE(fs::exists(Dir / "MSGERR.LOG"));
}

// With no terminal to show the usage screen (cron), one line on standard
// error names the word, so that a typo does not pass for a run; nothing is
// touched and the exit code stays 0.
TEST_F(VexlorProgram, AnyOtherParameterShowsTheUsageText) {
    WriteFile(Dir / "vexlor11.cfg", Record(30, 60, 1, 150));
    // (A control byte below the blank separates words, as in DOS; an 8-bit
    // one is shown as \xNN, so that the line cannot command a terminal.)
    for (const char* p : {"X", "SS", "/S", "-S", "--HELP", "-h", "\x9b" "2J"}) {
        SCOPED_TRACE(p);
        RunResult run = Vexlor({p});
        EXPECT_EQ(run.Code, 0);
        EXPECT_EQ(run.Out, "");  // the usage text goes to the screen only
        std::string shown = std::string(p) == "\x9b" "2J" ? "\\x9B2J" : p;
        EXPECT_EQ(run.Err, "vexlor: \"" + shown +
                               "\" is no parameter of vexlor, so no deletion run took place (S lists the settings; "
                               "vexlor --help)\n");
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Dir)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"vexlor11.cfg"});
}

TEST_F(VexlorProgram, WithoutSettingsEveryModeEndsWithCodeFive) {
    const std::string entry =
        "    ------------------------------------------ \r\n"
        "    Vexlor ERROR on 03/15/90\r\n"
        "     You need to run VEXSET!\r\n"
        "      Vexlor ABORTED \r\n";
    std::string log = "--This error log was created on 03/15/90\r\n";
    for (auto params : {std::vector<std::string>{"S"}, {"X"}, {}}) {
        RunResult run = Vexlor(params);
        EXPECT_EQ(run.Code, 5);
        EXPECT_EQ(run.Out, "");
        log += entry;
        EXPECT_EQ(ReadFile(Dir / "MSGERR.LOG"), log);  // the header only once
    }
    fs::create_directory(Dir / "VEXLOR11.CFG");  // there, but no file to open
    EXPECT_EQ(Vexlor({"S"}).Code, 5);
    EXPECT_EQ(ReadFile(Dir / "MSGERR.LOG"), log + entry);
}

TEST_F(VexlorProgram, AFullDiskIsARunTimeError) {
    WriteFile(Dir / "VEXLOR11.CFG", Record(30, 60, 1, 150));
    RunResult run = Vexlor({"S"}, "/dev/full");
    EXPECT_EQ(run.Code, 101);
    EXPECT_EQ(run.Err, "Runtime error 101: disk write error (standard output)\n");
}

// The board of the README: kept under a DOS emulator's drive C, its
// configuration naming the message folder C:\BBS\MSGS\, its folders in
// lower case on disk.
TEST_F(VexlorProgram, DriveLettersReachTheBoardWhateverTheCase) {
    fs::path drive = Spool / "dosbox" / "c";
    fs::create_directories(drive / "bbs" / "msgs");
    Dir = drive / "bbs";
    WriteFile(Dir / "VEXLOR11.CFG", Record(30, 60, 1, 150));
    std::string config(CorvaneCfgRecordSize, '\0');
    const std::string folder = "C:\\BBS\\MSGS\\";
    config[CorvaneCfgPathOffset] = char(folder.size());
    config.replace(CorvaneCfgPathOffset + 1, folder.size(), folder);
    WriteFile(Dir / "corvane.cfg", config);
    WriteFile(drive / "bbs" / "msgs" / "messages.ptr", "");

    setenv("VEXLOR_DRIVE_C", drive.c_str(), 1);
    RunResult run = Vexlor({});
    unsetenv("VEXLOR_DRIVE_C");
    EXPECT_EQ(run.Code, 0) << run.Err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(drive / "bbs" / "msgs")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"messages.ptr"});  // replaced in place, no work file left
    EXPECT_TRUE(fs::exists(Dir / "VEXLOR.LOG"));

    // Without the drive variable the index is not found, and the line that
    // cron mails names the variable to set.
    run = Vexlor({});
    EXPECT_EQ(run.Code, 5);
    EXPECT_NE(ReadFile(Dir / "MSGERR.LOG").find("     Couldn't open C:\\BBS\\MSGS\\MESSAGES.PTR\r\n"),
              std::string::npos);
    EXPECT_EQ(run.Err,
              "Vexlor ABORTED: Couldn't open C:\\BBS\\MSGS\\MESSAGES.PTR\n"
              "Vexlor: Drive C: is not mapped: set VEXLOR_DRIVE_C to the folder that stands for C:\\ (for example "
              "VEXLOR_DRIVE_C=$HOME/dosbox/c).\n");
}

// What cron mails when a run cannot start: the folder it looked in, the
// file it missed and what to do, under the abort line. The log keeps its
// own texts.
TEST_F(VexlorProgram, StartUpProblemsSayWhereAndWhatToDo) {
    const std::string here = fs::canonical(Dir).string();
    RunResult run = Vexlor({});
    EXPECT_EQ(run.Code, 5);
    EXPECT_EQ(run.Err, "Vexlor ABORTED: You need to run VEXSET!\nVexlor: no VEXLOR11.CFG in " + here +
                           ". Run vexlor in the board's folder, where vexset writes VEXLOR11.CFG.\n");
    EXPECT_NE(ReadFile(Dir / "MSGERR.LOG").find("\r\n     You need to run VEXSET!\r\n"), std::string::npos);
    // Something there that is no file is named as what it is.
    fs::create_directory(Dir / "VEXLOR11.CFG");
    run = Vexlor({});
    EXPECT_EQ(run.Err, "Vexlor ABORTED: You need to run VEXSET!\nVexlor: VEXLOR11.CFG in " + here +
                           " is a folder, not a file.\n");
    fs::remove(Dir / "VEXLOR11.CFG");

    WriteFile(Dir / "VEXLOR11.CFG", Record(30, 60, 1, 150));
    run = Vexlor({});
    EXPECT_EQ(run.Code, 5);
    EXPECT_EQ(run.Err, "Vexlor ABORTED: Couldn't find your configuration file!\nVexlor: neither CORVANE.CFG nor "
                       "CONFIG.BBS in " + here + " names the message folder. Run vexlor in the board's folder.\n");

    std::string config(CorvaneCfgRecordSize, '\0');
    const std::string folder = "MSGS\\";
    config[CorvaneCfgPathOffset] = char(folder.size());
    config.replace(CorvaneCfgPathOffset + 1, folder.size(), folder);
    WriteFile(Dir / "CORVANE.CFG", config);
    run = Vexlor({});
    EXPECT_EQ(run.Code, 5);
    EXPECT_EQ(run.Err, "Vexlor ABORTED: Couldn't open MSGS\\MESSAGES.PTR\nVexlor: no MESSAGES.PTR in the message "
                       "folder MSGS\\ (which does not exist as seen from " + here + ").\n");
    fs::create_directory(Dir / "msgs");
    run = Vexlor({});
    EXPECT_EQ(run.Code, 5);
    EXPECT_EQ(run.Err, "Vexlor ABORTED: Couldn't open MSGS\\MESSAGES.PTR\nVexlor: no MESSAGES.PTR in the message "
                       "folder MSGS\\ (" + here + "/msgs).\n");

    // What is there, when it is no index the run can read.
    const struct {
        const char* What;
        void (*Make)(const fs::path& index);
        const char* Said;
    } there[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder, not a file"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         "is a device, FIFO or socket, not a file"},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         "leads to a device, FIFO or socket, not a file"},
        {"a link that leads nowhere", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
         "is a symbolic link that leads nowhere"},
    };
    for (const auto& t : there) {
        SCOPED_TRACE(t.What);
        fs::path index = Dir / "msgs" / "MESSAGES.PTR";
        fs::remove_all(index);
        t.Make(index);
        run = Vexlor({});
        EXPECT_EQ(run.Code, 5);
        EXPECT_EQ(run.Err, "Vexlor ABORTED: Couldn't open MSGS\\MESSAGES.PTR\nVexlor: MESSAGES.PTR in the message "
                           "folder MSGS\\ (" + here + "/msgs) " + t.Said + ".\n");
        fs::remove_all(index);
    }
}

void WriteCorvaneCfg(const fs::path& dir, const std::string& folder) {
    std::string config(CorvaneCfgRecordSize, '\0');
    config[CorvaneCfgPathOffset] = char(folder.size());
    config.replace(CorvaneCfgPathOffset + 1, folder.size(), folder);
    WriteFile(dir / "CORVANE.CFG", config);
}

// The line under the abort names the cause with the folder or host path it
// must name, and the preview prints the same line after the message.
TEST_F(VexlorProgram, HintsNameTheCauseInRunAndPreview) {
    const std::string here = fs::canonical(Dir).string();
    WriteFile(Dir / "VEXLOR11.CFG", Record(30, 60, 1, 150));
    fs::create_directories(Dir / "MSGS");
    WriteFile(Dir / "MSGS" / "MESSAGES.PTR", "");
    fs::create_directories(Spool / "dosbox" / "c");
    const std::string drive = fs::canonical(Spool / "dosbox" / "c").string();
    std::string bbs14;
    for (int n = 1; n <= 13; ++n) bbs14 += "x\r\n";
    struct Case {
        const char* Name;
        std::string CorvaneFolder;  // empty: CONFIG.BBS names it on line 14
        std::string DriveC;         // VEXLOR_DRIVE_C, or none
        std::string Message, Hint;
    };
    const std::vector<Case> cases = {
        {"no closing backslash", "MSGS", "", "Couldn't open MSGSMESSAGES.PTR",
         "Vexlor: the message folder MSGS has no \\ at its end, so the run looked for MSGSMESSAGES.PTR; "
         "MSGS\\MESSAGES.PTR is there (" + here + "/MSGS/MESSAGES.PTR): add the \\ in CORVANE.CFG."},
        {"no closing backslash in CONFIG.BBS", "", "", "Couldn't open MSGSMESSAGES.PTR",
         "Vexlor: the message folder MSGS has no \\ at its end, so the run looked for MSGSMESSAGES.PTR; "
         "MSGS\\MESSAGES.PTR is there (" + here + "/MSGS/MESSAGES.PTR): add the \\ in line 14 of CONFIG.BBS."},
        {"a drive without the folder", "C:\\BBS\\MSGS\\", drive, "Couldn't open C:\\BBS\\MSGS\\MESSAGES.PTR",
         "Vexlor: no MESSAGES.PTR in the message folder C:\\BBS\\MSGS\\ (which does not exist: VEXLOR_DRIVE_C makes "
         "C: stand for " + drive + ")."},
        {"a drive that is no folder", "C:\\BBS\\MSGS\\", drive + "/gone",
         "Couldn't open C:\\BBS\\MSGS\\MESSAGES.PTR",
         "Vexlor: no MESSAGES.PTR in the message folder C:\\BBS\\MSGS\\ (which does not exist: VEXLOR_DRIVE_C makes "
         "C: stand for " + drive + "/gone, which does not exist)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Dir / "CORVANE.CFG");
        fs::remove(Dir / "CONFIG.BBS");
        fs::remove(Dir / "MSGERR.LOG");
        if (c.CorvaneFolder.empty())
            WriteFile(Dir / "CONFIG.BBS", bbs14 + "MSGS\r\n");
        else
            WriteCorvaneCfg(Dir, c.CorvaneFolder);
        if (!c.DriveC.empty()) setenv("VEXLOR_DRIVE_C", c.DriveC.c_str(), 1);
        RunResult run = Vexlor({});
        setenv("VEXLOR_PREVIEW", "1", 1);
        RunResult preview = Vexlor({});
        unsetenv("VEXLOR_PREVIEW");
        unsetenv("VEXLOR_DRIVE_C");
        EXPECT_EQ(run.Code, 5);
        EXPECT_EQ(run.Err, "Vexlor ABORTED: " + c.Message + "\n" + c.Hint + "\n");
        // The log keeps its own text.
        EXPECT_NE(ReadFile(Dir / "MSGERR.LOG").find("\r\n     " + c.Message + "\r\n"), std::string::npos);
        EXPECT_EQ(preview.Code, 5);
        EXPECT_EQ(preview.Out, c.Message + "\r\n" + c.Hint + "\r\n");
    }
    // The preview prints the run's line for missing settings too.
    fs::remove(Dir / "VEXLOR11.CFG");
    setenv("VEXLOR_PREVIEW", "1", 1);
    RunResult preview = Vexlor({});
    unsetenv("VEXLOR_PREVIEW");
    EXPECT_EQ(preview.Out, "You need to run VEXSET!\r\nVexlor: no VEXLOR11.CFG in " + here +
                               ". Run vexlor in the board's folder, where vexset writes VEXLOR11.CFG.\r\n");
}

// A user who is neither the board's owner nor root is told whose rights it
// needs, with the owner and group by name where the system has one.
TEST_F(VexlorProgram, AUserWithoutTheRightsIsToldWhoseTheyNeed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the board to another user";
    const uid_t owner = 1;  // the system's "daemon" user and group, where there is one
    auto named = [](const char* kind, const std::string& name, unsigned id) {
        return std::string(kind) + " " + (name.empty() ? "" : name + ", ") + std::to_string(id);
    };
    const passwd* pw = getpwuid(owner);
    const group* gr = getgrgid(owner);
    const std::string rights = "run as its owner (" + named("user", pw ? pw->pw_name : "", owner) +
                               ") or a member of its group (" + named("group", gr ? gr->gr_name : "", owner) + ")";
    fs::permissions(Spool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    WriteFile(Dir / "VEXLOR11.CFG", Record(30, 60, 1, 150));
    WriteCorvaneCfg(Dir, "MSGS\\");
    fs::create_directories(Dir / "msgs");
    WriteFile(Dir / "msgs" / "MESSAGES.PTR", std::string(415, '\0'));
    for (const fs::path& p : {Dir, Dir / "msgs", Dir / "msgs" / "MESSAGES.PTR", Dir / "VEXLOR11.CFG"})
        ASSERT_EQ(chown(p.c_str(), owner, owner), 0);
    const std::string here = fs::canonical(Dir).string();
    RunAs = 65534;

    // The message folder is not the user's to write in.
    RunResult run = Vexlor({});
    EXPECT_EQ(run.Code, 5);
    EXPECT_NE(run.Err.find("Vexlor ABORTED: Couldn't open MSGS\\MESSAGES.$$$\nVexlor: MESSAGES.$$$ cannot be made in " +
                           here + "/msgs: file access denied; " + rights + ".\n"),
              std::string::npos)
        << run.Err;
    // Nor the index to read.
    chmod((Dir / "msgs" / "MESSAGES.PTR").c_str(), 0600);
    run = Vexlor({});
    EXPECT_NE(run.Err.find("Vexlor ABORTED: Couldn't open MSGS\\MESSAGES.PTR\nVexlor: MESSAGES.PTR in the message folder "
                           "MSGS\\ (" + here + "/msgs) cannot be read: file access denied; " + rights + ".\n"),
              std::string::npos)
        << run.Err;
    // Nor the settings.
    chmod((Dir / "VEXLOR11.CFG").c_str(), 0600);
    run = Vexlor({});
    EXPECT_NE(run.Err.find("Vexlor ABORTED: You need to run VEXSET!\nVexlor: VEXLOR11.CFG in " + here +
                           " cannot be read: file access denied; " + rights + ".\n"),
              std::string::npos)
        << run.Err;
}

// A board in use: the line names the program and the process that hold
// the lock, once.
TEST_F(VexlorProgram, BoardInUseNamesWhoHoldsIt) {
    WriteFile(Dir / "VEXLOR11.CFG", Record(30, 60, 1, 150));
    int held = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    RunResult run = Vexlor({});
    close(held);
    std::string self = ReadFile("/proc/self/comm");
    while (!self.empty() && self.back() == '\n') self.pop_back();
    EXPECT_EQ(run.Code, 75);
    EXPECT_EQ(run.Err, "Board in use: the board folder " + fs::canonical(Dir).string() + " is locked by " + self +
                           " (process " + std::to_string(getpid()) + "); nothing was changed\n");
    EXPECT_FALSE(fs::exists(Dir / "MSGERR.LOG")) << "nothing is logged for 75";
}

}  // namespace
