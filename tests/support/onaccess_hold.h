// An on-access scanner beside the board, as a helper process of a test: it
// holds back the opens of files in one folder (a fanotify permission event)
// before it lets them through. Such an open has found its file by then, and
// the kernel counts it as a writer, but it has not reached any lease yet.
// Needs root and a kernel with fanotify's permission events.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

struct OnAccessHold {
    pid_t Pid = -1;
    int Told = -1;     // a byte for each open being held
    int Release = -1;  // closed, it lets a held open through (HoldMs < 0)
};

struct HoldRule {
    pid_t Only = 0;    // > 0: hold only this process's opens
    pid_t Except = 0;  // else: hold every open but this process's
    int HoldMs = -1;   // how long; < 0: until the hold is stopped
};

// False, with the reason, where no hold can be had.
inline bool StartOnAccessHold(const char* folder, const HoldRule& rule, OnAccessHold& hold, std::string& why) {
    if (geteuid() != 0) {
        why = "not root: an on-access hold needs fanotify's permission events";
        return false;
    }
    int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (fan < 0 || fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder) != 0) {
        why = std::string("fanotify's permission events are unavailable here: ") + std::strerror(errno);
        if (fan >= 0) close(fan);
        return false;
    }
    int told[2], release[2];
    if (pipe(told) != 0 || pipe(release) != 0) {
        why = "no pipe";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Nothing of its starter's: a write handle kept here would count as a writer.
        for (int other = 3; other < 1024; ++other)
            if (other != fan && other != told[1] && other != release[0]) close(other);
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            ssize_t n = read(fan, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(0);
            auto* m = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; FAN_EVENT_OK(m, n); m = FAN_EVENT_NEXT(m, n)) {
                bool held = rule.Only > 0 ? m->pid == rule.Only : m->pid != rule.Except;
                if (held && (m->mask & FAN_OPEN_PERM)) {
                    if (write(told[1], "h", 1) != 1) _exit(1);
                    char byte;
                    if (rule.HoldMs >= 0)
                        usleep(useconds_t(rule.HoldMs) * 1000);
                    else if (read(release[0], &byte, 1) != 1)
                        _exit(0);
                }
                fanotify_response answer{m->fd, FAN_ALLOW};
                if (m->mask & FAN_OPEN_PERM) (void)!write(fan, &answer, sizeof answer);
                if (m->fd >= 0) close(m->fd);
            }
        }
    }
    close(fan);
    close(told[1]);
    close(release[0]);
    hold = {pid, told[0], release[1]};
    return pid > 0;
}

// Until an open is held (false when the scanner has gone).
inline bool AwaitHeldOpen(const OnAccessHold& hold) {
    char byte;
    return read(hold.Told, &byte, 1) == 1;
}

// The scanner goes; whatever it held is let through.
inline void StopOnAccessHold(OnAccessHold& hold) {
    if (hold.Pid > 0) {
        kill(hold.Pid, SIGKILL);
        waitpid(hold.Pid, nullptr, 0);
    }
    if (hold.Told >= 0) close(hold.Told);
    if (hold.Release >= 0) close(hold.Release);
    hold = {};
}
