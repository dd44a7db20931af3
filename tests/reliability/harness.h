// The built programs run as a sysop's batch runs them (own session, no
// terminal, output to files), on boards in folders of their own, with the
// means to stop them: SIGKILL, a failing host call (strace), a full disk.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child.h"

namespace rel {

namespace fs = std::filesystem;
using Bytes = std::string;
// A folder's regular files and folders by relative path; a folder maps to
// "/", a symbolic link to "->" and its target, a FIFO, device or socket to "|".
using Snapshot = std::map<std::string, Bytes>;

// The whole file (empty when it cannot be read, or is no plain file), in
// one read: the boards here run to tens of megabytes.
inline Bytes ReadFile(const fs::path& path) {
    Bytes bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return bytes;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return bytes;
    }
    bytes.reserve(size_t(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, size_t(n));
    }
    close(fd);
    return bytes;
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

inline Snapshot TakeSnapshot(const fs::path& dir) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = e.path().lexically_relative(dir).string();
        fs::file_status status = e.symlink_status();
        if (fs::is_symlink(status))
            s[rel] = "->" + fs::read_symlink(e.path()).string();
        else if (fs::is_directory(status))
            s[rel] = "/";
        else if (!fs::is_regular_file(status))
            s[rel] = "|";
        else
            s[rel] = ReadFile(e.path());
    }
    return s;
}

inline void WriteSnapshot(const fs::path& dir, const Snapshot& s) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : s) {
        if (bytes == "/")
            fs::create_directories(dir / name);
        else
            WriteFile(dir / name, bytes);
    }
}

// Names of the snapshot's entries that differ from `want`, for a message.
inline std::string Differences(const Snapshot& got, const Snapshot& want) {
    std::string out;
    for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        if (it == got.end())
            out += " missing " + name + ";";
        else if (it->second != bytes)
            out += " changed " + name + " (" + std::to_string(it->second.size()) + " bytes, want " +
                   std::to_string(bytes.size()) + ");";
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name)) out += " extra " + name + ";";
    return out.empty() ? "none" : out;
}

struct Result {
    int Code = -1;    // exit code, or -1 when killed
    int Signal = 0;   // the signal that ended it
    Bytes Out, Err;
    double Seconds = 0;
};

// The date the boards are made for, as a libfaketime start time.
constexpr const char* BoardDate = "1990-07-07";

struct Launch {
    std::vector<std::string> Args;    // program and its parameters
    fs::path Dir;                     // current folder
    Bytes Stdin;                      // standard input, from a file
    fs::path Spool;                   // where stdin, stdout and stderr live
    std::vector<std::string> Env;     // extra NAME=value
    bool FakeDate = true;             // the board's date instead of the clock
    std::vector<std::string> Prefix;  // e.g. strace and its options
    bool CloseStandardHandles = false;  // start with descriptors 0 to 2 closed
    // The kernel refuses to copy from one file into another (a library
    // preloaded into the program), as some file systems do.
    bool RefuseKernelCopy = false;
};

// The two ways vexlor's passes bring the index into a work file: copied by
// the kernel, or read and written where the kernel refuses.
enum class Copying { InTheKernel, ReadAndWrite };

inline std::string CopyingName(Copying way) { return way == Copying::InTheKernel ? "InTheKernel" : "ReadAndWrite"; }

inline bool HaveFaketime() { return access(FAKETIME_LIBRARY, R_OK) == 0; }

// libfaketime keeps a shared-memory object and a semaphore per process and
// removes them at exit; a killed process leaves them in /dev/shm.
inline void RemoveFaketimeLeftovers(pid_t pid) {
    std::string n = std::to_string(pid);
    unlink(("/dev/shm/faketime_shm_" + n).c_str());
    unlink(("/dev/shm/sem.faketime_sem_" + n).c_str());
}

// Starts the program; returns its pid.
inline pid_t Start(const Launch& l) {
    fs::create_directories(l.Spool);
    fs::path in = l.Spool / "stdin", out = l.Spool / "stdout", err = l.Spool / "stderr";
    WriteFile(in, l.Stdin);
    std::vector<std::string> args = l.Prefix;
    args.insert(args.end(), l.Args.begin(), l.Args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (v.starts_with("LD_PRELOAD=") || v.starts_with("FAKETIME") || v.starts_with("ASAN_OPTIONS=")) continue;
        env.emplace_back(v);
    }
    // libfaketime comes before a sanitizer's run-time in the load order.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0:detect_leaks=0");
    std::string preload = l.RefuseKernelCopy ? REFUSE_KERNEL_COPY_LIBRARY : "";
    if (l.FakeDate && HaveFaketime()) {
        preload = FAKETIME_LIBRARY + (preload.empty() ? "" : ":" + preload);
        env.push_back(std::string("FAKETIME=@") + BoardDate + " 12:00:00");
        env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
        // No shared state in /dev/shm: a killed run would leave it behind for
        // a later process of the same pid, which libfaketime then refuses.
        env.push_back("FAKETIME_DISABLE_SHM=1");
    }
    if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
    env.insert(env.end(), l.Env.begin(), l.Env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: the programs must not find one
        if (chdir(l.Dir.c_str()) != 0) _exit(120);
        if (!StandardHandlesOnFiles(in.c_str(), out.c_str(), err.c_str())) _exit(121);
        // A killed process of an earlier test may have had this pid: its
        // date's shared state would make libfaketime refuse to start.
        RemoveFaketimeLeftovers(getpid());
        if (l.CloseStandardHandles) {
            close(0);
            close(1);
            close(2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}


inline Result Wait(pid_t pid, const Launch& l) {
    Result r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.Code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
    if (r.Signal && l.FakeDate) RemoveFaketimeLeftovers(pid);
    r.Out = ReadFile(l.Spool / "stdout");
    r.Err = ReadFile(l.Spool / "stderr");
    return r;
}

inline Result RunToEnd(const Launch& l) {
    auto t0 = std::chrono::steady_clock::now();
    Result r = Wait(Start(l), l);
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

// As RunToEnd, but a run that has not ended after `limit` seconds is killed
// (Signal SIGKILL): a program that waits on a file must fail a test, not
// hold it up.
inline Result RunWithin(const Launch& l, double limit) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = Start(l);
    bool killed = false;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (done == pid) {
            Result r;
            if (WIFEXITED(status)) r.Code = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
            if (r.Signal && l.FakeDate) RemoveFaketimeLeftovers(pid);
            r.Out = ReadFile(l.Spool / "stdout");
            r.Err = ReadFile(l.Spool / "stderr");
            if (killed) r.Err += "\n(hung: killed after " + std::to_string(int(limit)) + " s)";
            r.Seconds = seconds;
            return r;
        }
        if (!killed && seconds > limit) {
            kill(pid, SIGKILL);
            killed = true;
        }
        timespec t{0, 20000000};
        nanosleep(&t, nullptr);
    }
}

inline void SleepSeconds(double s) {
    timespec t{time_t(s), long((s - double(time_t(s))) * 1e9)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
    }
}

// Exit codes a run may end with: 0, 5 where a program reports the problem
// itself, a DOS run-time error number, or 77 where root cannot become the
// board folder's owner (or look at it).
inline bool AllowedExitCode(int code) {
    static const int codes[] = {0, 2, 3, 4, 5, 17, 77, 100, 101, 103, 104, 105, 106};
    for (int c : codes)
        if (c == code) return true;
    return false;
}

// A fresh folder under the system's temporary folder.
inline fs::path MakeScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vexrel.XXXXXX").string();
    return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// Removes it, with anything a test mounted below it.
inline void RemoveScratchDir(const fs::path& dir) {
    if (dir.empty()) return;
    for (int i = 0; i < 8; ++i) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec) break;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec)) umount2(e.path().c_str(), MNT_DETACH);
        umount2(dir.c_str(), MNT_DETACH);
    }
}

// A test with a scratch folder of its own.
struct ScratchTest : ::testing::Test {
    fs::path Scratch;
    void SetUp() override {
        Scratch = MakeScratchDir();
        ASSERT_FALSE(Scratch.empty());
    }
    void TearDown() override { RemoveScratchDir(Scratch); }
};

// Mounts a tmpfs of `size` (e.g. "64m") on `dir`; false when not allowed.
inline bool MountTmpfs(const fs::path& dir, const std::string& size, std::string& why) {
    fs::create_directories(dir);
    std::string options = "size=" + size + ",mode=0777";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
}

inline bool ResizeTmpfs(const fs::path& dir, const std::string& size) {
    std::string options = "size=" + size;
    return mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

// Runs the sample-board generator.
inline void MakeBoard(const fs::path& dir, const std::vector<std::string>& options) {
    Launch l;
    l.Args = {VEXMKBOARD_PROGRAM, "--dir", dir.string(), "--today", BoardDate, "--quiet", "--force"};
    l.Args.insert(l.Args.end(), options.begin(), options.end());
    l.Dir = dir.parent_path();
    l.Spool = dir.parent_path() / ".mkboard";
    l.FakeDate = false;
    Result r = RunToEnd(l);
    ASSERT_EQ(r.Code, 0) << r.Err;
}

inline std::string Explain(const Result& r) {
    std::string s = r.Signal ? "killed by signal " + std::to_string(r.Signal) : "exit code " + std::to_string(r.Code);
    if (!r.Err.empty()) s += "; stderr: " + r.Err.substr(0, 400);
    return s;
}

}  // namespace rel
