// Test children: a body run in a forked copy of the test, and a child's
// standard handles put on files before it runs a built program.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Its exit code, or -1 when it died of a signal.
inline int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child that ends with code 0 when the body returns;
// returns its exit code (-1: killed by a signal).
template <typename Body>
int InChild(Body body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    return ExitCodeOf(pid);
}

// In a child: standard input read from `in`, output and error written
// (created, emptied) to `out` and `err`. False when one cannot be opened.
inline bool StandardHandlesOnFiles(const char* in, const char* out, const char* err) {
    int i = open(in, O_RDONLY);
    int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0) return false;
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    return true;
}
