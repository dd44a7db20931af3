// --help and --version, asked of each built program: the text on standard
// output and exit code 0, before anything else is done: nothing in the
// folder is read into a screen, written, made or removed, and on a
// terminal nothing but the text is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e_common/files.h"
#include "tests/support/child.h"

namespace {

namespace fs = std::filesystem;

// Every name below the folder with its bytes, mode and time of change.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        if (e.is_regular_file()) what += " " + ReadFile(e.path());
        files[fs::relative(e.path(), dir).string()] = what;
    }
    return files;
}

struct Program {
    const char* Name;
    const char* Path;
};
const Program Programs[] = {{"vexlor", VEXLOR_PROGRAM}, {"vexset", VEXSET_PROGRAM}, {"vexconv", VEXCONV_PROGRAM}};

struct RunResult {
    int Code = -1;
    std::string Out, Err;
};

struct AboutTest : ::testing::Test {
    fs::path Root, Dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexabout.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Root = pattern;
        Dir = Root / "board";
        fs::create_directories(Dir / "MSGS");
        // A board each program would act on: settings, an old settings file
        // to convert, an area file and an index.
        WriteFile(Dir / "VEXLOR11.CFG", std::string("\x1e\x00\x3c\x00\x01\x96\x00", 7));
        WriteFile(Dir / "VEXLOR.CFG", std::string("\x1e\x00\x3c\x00\x01", 5));
        WriteFile(Dir / "MSGINFO.SYS", std::string(101, '\0'));
        std::string config(1301, '\0');
        config[250] = 5;
        config.replace(251, 5, "MSGS\\");
        WriteFile(Dir / "CORVANE.CFG", config);
        WriteFile(Dir / "MSGS" / "MESSAGES.PTR", std::string(415, '\0'));
    }
    void TearDown() override { fs::remove_all(Root); }

    // Without a terminal, standard output and error into files.
    RunResult Run(const char* path, std::vector<std::string> params) {
        fs::path out = Root / "stdout", err = Root / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            if (chdir(Dir.c_str()) != 0) _exit(120);
            if (!StandardHandlesOnFiles("/dev/null", out.c_str(), err.c_str())) _exit(121);
            std::vector<std::string> args = {path};
            args.insert(args.end(), params.begin(), params.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path, argv.data());
            _exit(122);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        RunResult r;
        r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.Out = ReadFile(out);
        r.Err = ReadFile(err);
        return r;
    }

    // On a pseudo-terminal, its controlling terminal: all the terminal got.
    RunResult RunOnTerminal(const char* path, const char* param) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            setenv("TERM", "xterm", 1);
            if (chdir(Dir.c_str()) != 0) _exit(120);
            execl(path, path, param, static_cast<char*>(nullptr));
            _exit(122);
        }
        RunResult r;
        char buffer[4096];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            r.Out.append(buffer, size_t(n));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }
};

TEST_F(AboutTest, HelpAndVersionTouchNothing) {
    for (const Program& p : Programs) {
        for (const char* param : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(p.Name) + " " + param);
            auto before = Snapshot(Dir);
            RunResult r = Run(p.Path, {param, "S"});
            EXPECT_EQ(r.Code, 0);
            EXPECT_EQ(r.Err, "");
            if (std::string(param) == "--version") {
                EXPECT_EQ(r.Out, std::string(p.Name) + " " VEX_VERSION " (Vexlor message base tools)\n"
                                 "Copyright (c) 2026 the Vexlor developers; MIT licence.\n");
            } else {
                EXPECT_EQ(r.Out.rfind("Usage: " + std::string(p.Name) + " ", 0), 0u) << r.Out;
                for (const char* part : {"Environment:", "Exit status:", "The manual: man "})
                    EXPECT_NE(r.Out.find(part), std::string::npos) << part;
                size_t start = 0;
                for (size_t end; (end = r.Out.find('\n', start)) != std::string::npos; start = end + 1)
                    EXPECT_LE(end - start, 80u) << r.Out.substr(start, end - start);
            }
            EXPECT_EQ(Snapshot(Dir), before);
        }
    }
    // Outside a board's folder too: no log, no settings, nothing made.
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    for (const Program& p : Programs) {
        EXPECT_EQ(Run(p.Path, {"--help"}).Code, 0) << p.Name;
        EXPECT_TRUE(fs::is_empty(Dir)) << p.Name;
    }
}

// On a terminal no screen is drawn: the terminal gets the text and no
// control sequence.
TEST_F(AboutTest, OnATerminalOnlyTheTextIsSent) {
    for (const Program& p : Programs) {
        SCOPED_TRACE(p.Name);
        std::string text = Run(p.Path, {"--help"}).Out;
        RunResult r = RunOnTerminal(p.Path, "--help");
        EXPECT_EQ(r.Code, 0);
        std::string shown;
        for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(r.Out, shown);
    }
}

// Only the first word is asked: any other keeps its old meaning (the
// listing for vexlor S; vexconv ignores its words and asks its question).
TEST_F(AboutTest, OnlyTheFirstWordIsAsked) {
    for (const auto& [path, plain, asked] :
         {std::tuple{VEXLOR_PROGRAM, std::vector<std::string>{"S"}, std::vector<std::string>{"S", "--help"}},
          std::tuple{VEXCONV_PROGRAM, std::vector<std::string>{}, std::vector<std::string>{"-h", "--version"}}}) {
        SCOPED_TRACE(path);
        RunResult want = Run(path, plain);
        RunResult got = Run(path, asked);
        EXPECT_EQ(got.Code, want.Code);
        EXPECT_EQ(got.Out, want.Out);
        EXPECT_EQ(got.Err, want.Err);
        EXPECT_EQ(got.Out.find("Usage:"), std::string::npos);
    }
}

}  // namespace
