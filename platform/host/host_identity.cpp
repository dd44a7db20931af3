// The host's calls about who the process is (its user, groups and the
// user database) and the extended attributes of open files.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/host/host_calls.h"

// Looks up a user's groups, changes the process's ids and reads or writes extended attributes.
// HostUserGroups goes from user number to database entry to group list, and reports ERANGE with
// the needed count when the caller's room is too small, so that it can be called again. The two
// attribute readers share ReadSized, which sizes the string to fit.
int HostUserGroups(uint32_t user, uint32_t* group, uint32_t* groups, int* count) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(hint > 0 ? hint : 16384));
    passwd entry {};
    passwd* found = nullptr;
    int error;
    // The size from sysconf is only a hint, so the buffer doubles until the entry fits: 1024,
    // 2048, 4096.
    while ((error = ::getpwuid_r(uid_t(user), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0) {
        errno = error;
        return -1;
    }
    // A missing user is no error to getpwuid_r, which returns 0 and a null result, so errno is set
    // here.
    if (!found) {
        errno = ENOENT;
        return -1;
    }
    *group = uint32_t(entry.pw_gid);
    std::vector<gid_t> list(size_t(*count > 0 ? *count : 1));
    int n = int(list.size());
    if (::getgrouplist(entry.pw_name, entry.pw_gid, list.data(), &n) < 0) {
        *count = n;  // the room it needs
        errno = ERANGE;
        return -1;
    }
    for (int i = 0; i < n; ++i) groups[i] = uint32_t(list[size_t(i)]);
    *count = n;
    return 0;
}

// Replaces the whole supplementary list. This and HostSetGroupIds need privilege, so a process
// giving up root calls them before HostSetUserIds.
int HostSetGroups(const uint32_t* groups, int count) {
    std::vector<gid_t> list(groups, groups + count);
    return ::setgroups(size_t(count), list.data());
}

int HostSetGroupIds(uint32_t real, uint32_t effective, uint32_t saved) {
    return ::setresgid(gid_t(real), gid_t(effective), gid_t(saved));
}

int HostSetUserIds(uint32_t real, uint32_t effective, uint32_t saved) {
    return ::setresuid(uid_t(real), uid_t(effective), uid_t(saved));
}

int HostGetUserIds(uint32_t* real, uint32_t* effective, uint32_t* saved) {
    uid_t r, e, s;
    if (::getresuid(&r, &e, &s) != 0) return -1;
    *real = uint32_t(r);
    *effective = uint32_t(e);
    *saved = uint32_t(s);
    return 0;
}

namespace {

// Asks for the size first, then reads; a value that grew between the two
// calls is asked for again.
template <typename Call>
int ReadSized(std::string* out, Call call) {
    for (;;) {
        ssize_t size = call(nullptr, 0);
        if (size < 0) return -1;
        out->assign(size_t(size), '\0');
        if (size == 0) return 0;
        ssize_t got = call(out->data(), size_t(size));
        if (got >= 0) {
            // The value may have shrunk since its size was asked: 10 bytes expected and 6 read
            // leave a string of 6.
            out->resize(size_t(got));
            return 0;
        }
        if (errno != ERANGE) return -1;
    }
}

}  // namespace

int HostListAttributes(int handle, std::string* names) {
    return ReadSized(names, [handle](char* b, size_t n) { return ::flistxattr(handle, b, n); });
}

int HostGetAttribute(int handle, const char* name, std::string* value) {
    return ReadSized(value, [handle, name](char* b, size_t n) { return ::fgetxattr(handle, name, b, n); });
}

// Flags 0 create the attribute or replace its value, whichever applies.
int HostSetAttribute(int handle, const char* name, const std::string& value) {
    return ::fsetxattr(handle, name, value.data(), value.size(), 0);
}
