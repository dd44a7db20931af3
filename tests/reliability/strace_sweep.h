// Host calls of a built program made to fail, or to kill it, one at a time,
// with strace: the Nth call of each kind on the board's files, for N = 1, 2,
// ... up to the number of such calls an undisturbed run makes. A sweep is cut
// into shards that CTest runs side by side, each in its own process on its
// own board; together they make every one of those calls fail.
#pragma once

#include <signal.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "tests/reliability/harness.h"

namespace rel {

// The kinds of host call the file services make, as the kernel names them.
constexpr const char* TracedCalls =
    "openat,open,creat,read,write,close,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,lseek,"
    "ftruncate,fstat,newfstatat,statx,getdents64,sync_file_range,splice,pwrite64,fallocate";

inline bool StraceUsable(std::string& why) {
    if (std::string(STRACE_PROGRAM).empty()) {
        why = "strace is not installed (tools/install-deps installs it)";
        return false;
    }
    Launch l;
    fs::path dir = MakeScratchDir();
    l.Args = {"/bin/true"};
    l.Dir = dir;
    l.Spool = dir / "spool";
    l.FakeDate = false;
    l.Prefix = {STRACE_PROGRAM, "-f", "-qq", "-e", "trace=none"};
    Result r = RunToEnd(l);
    RemoveScratchDir(dir);
    if (r.Code == 0) return true;
    why = "strace cannot trace here: " + r.Err.substr(0, 200);
    return false;
}

// strace and its options: only calls on `names` (relative to the program's
// folder, also given absolute so that calls on descriptors match) are
// traced, and only they can be made to fail.
inline std::vector<std::string> StracePrefix(const Launch& l, const std::vector<std::string>& names,
                                             const fs::path& log, const std::string& inject) {
    // (No --seccomp-bpf: with it strace 6.1 delivers no injected signal.)
    std::vector<std::string> p = {STRACE_PROGRAM, "-f", "-qq", "-o", log.string()};
    for (const std::string& n : names) {
        p.push_back("-P");
        p.push_back(n);
        p.push_back("-P");
        p.push_back(fs::absolute(l.Dir / n).lexically_normal().string());
    }
    p.push_back("-e");
    p.push_back(std::string("trace=") + TracedCalls);
    if (!inject.empty()) {
        p.push_back("-e");
        p.push_back("inject=" + inject);
    }
    return p;
}

// How many calls of each kind an undisturbed run makes on `names`.
inline std::map<std::string, int> CountCalls(Launch l, const std::vector<std::string>& names) {
    fs::path log = l.Spool / "strace.log";
    l.Prefix = StracePrefix(l, names, log, "");
    Result r = RunToEnd(l);
    EXPECT_EQ(r.Code, 0) << Explain(r);
    std::map<std::string, int> counts;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);) {
        // "PID  name(arguments) = result"
        size_t start = line.find_first_not_of("0123456789");
        if (start == std::string::npos) continue;
        start = line.find_first_not_of(' ', start);
        size_t paren = line.find('(', start);
        if (start == std::string::npos || paren == std::string::npos) continue;
        std::string name = line.substr(start, paren - start);
        if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            continue;
        ++counts[name];
    }
    return counts;
}

// strace's own notes on standard error ("Requested path ... resolved into").
inline Bytes WithoutStraceNotes(const Bytes& err) {
    Bytes out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.find("strace: Requested path") == std::string::npos) out += line + "\n";
    return out;
}

// One of `Count` parts of a sweep. A call belongs to one part by its kind's
// name and its number alone, so that every part, counting the calls for
// itself, picks the same share.
struct SweepShard {
    int Index = 0;
    int Count = 1;
};

inline bool InShard(const std::string& call, int n, const SweepShard& shard) {
    unsigned spread = 0;
    for (char c : call) spread += unsigned(static_cast<unsigned char>(c));
    return (spread + unsigned(n)) % unsigned(shard.Count) == unsigned(shard.Index);
}

struct Injected {
    std::string Call;  // kind of host call
    int N = 0;         // which one of its kind
    bool Kill = false; // SIGKILL at the call instead of an I/O error
    Result Outcome;
    bool Hit = false;  // the call was reached
};

inline std::string InjectedText(const Injected& inj) {
    return (inj.Kill ? "SIGKILL at " : "EIO from ") + inj.Call + " call " + std::to_string(inj.N);
}

// Runs the program once per host call of every kind in the shard: `prepare`
// lays the board anew before each run, `check` judges the outcome. Prints a
// summary.
inline void SweepCalls(const std::string& title, const SweepShard& shard, Launch l,
                       const std::vector<std::string>& names, bool kill, const std::function<void()>& prepare,
                       const std::function<void(const Injected&)>& check) {
    prepare();
    std::map<std::string, int> counts = CountCalls(l, names);
    ASSERT_FALSE(counts.empty()) << "strace saw no call on the board's files";
    std::map<std::string, int> outcomes;
    int runs = 0, calls = 0;
    fs::path log = l.Spool / "strace.log";
    for (const auto& [call, count] : counts) {
        calls += count;
        for (int n = 1; n <= count; ++n) {
            if (!InShard(call, n, shard)) continue;
            Injected inj;
            inj.Call = call;
            inj.N = n;
            inj.Kill = kill;
            prepare();
            std::string action = kill ? "signal=KILL" : "error=EIO";
            l.Prefix = StracePrefix(l, names, log, call + ":" + action + ":when=" + std::to_string(n));
            inj.Outcome = RunToEnd(l);
            inj.Outcome.Err = WithoutStraceNotes(inj.Outcome.Err);
            const Bytes trace = ReadFile(log);
            // The traced program's own pid leads every line of the log.
            if (inj.Outcome.Signal && l.FakeDate) RemoveFaketimeLeftovers(pid_t(std::atol(trace.c_str())));
            inj.Hit = kill ? inj.Outcome.Signal == SIGKILL : trace.find("(INJECTED)") != std::string::npos;
            SCOPED_TRACE(title + ": " + InjectedText(inj) + ", " + Explain(inj.Outcome));
            EXPECT_TRUE(inj.Hit) << "the call was not reached";
            check(inj);
            ++runs;
            ++outcomes[inj.Outcome.Signal ? "killed" : "exit code " + std::to_string(inj.Outcome.Code)];
            if (::testing::Test::HasFailure()) {
                std::cout << title << ": stopped at the first failing run\n";
                return;
            }
        }
    }
    std::cout << title << ", part " << shard.Index + 1 << " of " << shard.Count << ": " << runs << " of " << calls
              << " calls;";
    for (const auto& [what, n] : outcomes) std::cout << " " << n << " x " << what << ";";
    std::cout << "\n";
}

}  // namespace rel
