// Root in a folder of another user becomes that user: then the kernel, not
// a check of ours, refuses whatever that user could not do itself, whatever
// links, races or second names lie in its folders.
#include "platform/dos/dos_identity.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/host/host.h"

namespace {

[[noreturn]] void CannotBecome(std::string_view program, const std::string& who, const std::string& step, int error) {
    DosExitWithMessage(ExitIdentityNotTaken,
                       std::string(program) + ": run as root in a folder of " + who + ", and could not become that user (" +
                           step + (error ? std::string(": ") + std::strerror(error) : std::string()) +
                           "); nothing was touched. Run it as that user, or give it CAP_SETUID and CAP_SETGID");
}

// The user's group and all its groups, from the user database; the
// folder's group alone where the user has no entry.
bool GroupsOf(uint32_t user, uint32_t folderGroup, uint32_t& group, std::vector<uint32_t>& groups, int& error) {
    int count = 64;
    for (;;) {
        groups.assign(size_t(count), 0);
        int room = count;
        if (DosHost.UserGroups(user, &group, groups.data(), &room) == 0) {
            groups.resize(size_t(room));
            return true;
        }
        if (errno == ERANGE && room > count) {
            count = room;
            continue;
        }
        if (errno == ENOENT) {
            group = folderGroup;
            groups.assign(1, folderGroup);
            return true;
        }
        error = errno;
        return false;
    }
}

}  // namespace

void DosBecomeBoardOwner(std::string_view program) {
    if (DosHost.EffectiveUser() != 0) return;
    FileIdentity folder {};
    // The current folder cannot be swapped by name: "." is the folder itself.
    if (DosHost.StatPath(".", &folder) != 0)
        DosExitWithMessage(ExitIdentityNotTaken, std::string(program) + ": run as root, and the current folder cannot be "
                                                 "looked at (" + std::strerror(errno) + "); nothing was touched");
    uint32_t owner = folder.Owner;
    if (owner == 0) return;
    std::string who = "user " + std::to_string(owner);
    uint32_t group = 0;
    std::vector<uint32_t> groups;
    int error = 0;
    if (!GroupsOf(owner, folder.Group, group, groups, error)) CannotBecome(program, who, "the user database", error);
    if (DosHost.SetGroups(groups.data(), int(groups.size())) != 0) CannotBecome(program, who, "setgroups", errno);
    if (DosHost.SetGroupIds(group, group, group) != 0) CannotBecome(program, who, "setresgid", errno);
    if (DosHost.SetUserIds(owner, owner, owner) != 0) CannotBecome(program, who, "setresuid", errno);
    // For good: root must not come back (a kernel or a sandbox that kept
    // the saved user, or capabilities that survived the change).
    uint32_t real = 0, effective = 0, saved = 0;
    if (DosHost.GetUserIds(&real, &effective, &saved) != 0) CannotBecome(program, who, "getresuid", errno);
    if (real != owner || effective != owner || saved != owner) CannotBecome(program, who, "root is still held", 0);
    if (DosHost.SetUserIds(uint32_t(-1), 0, uint32_t(-1)) == 0) CannotBecome(program, who, "root could be taken back", 0);
}
