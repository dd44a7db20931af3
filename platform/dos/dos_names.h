// Names on the host: DOS names resolved to host paths, the folders a
// program holds open, the link rule, and which file a name or handle is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

// Files by DOS name: "\" and "/" separate components; each component of an
// existing file matches without regard to case (an exact match wins); a new
// file gets the name as spelt; "X:" maps to the host folder in the variable
// VEXLOR_DRIVE_X, an unmapped drive fails as a missing file would.
// Returns DosOk, the host path and whether the name matched an existing file
// or folder, or a DOS error code; a missing folder on the way is
// DosPathNotFound.
// Every folder on the way is opened inside the one before it, a link only
// by the link rule and no other link at all, so that nothing swapped in
// between a look and an open is used.
uint16_t DosResolveName(std::string_view dosName, std::string& hostPath, bool& exists);
// A name that the services take as the host path it is (where a link led):
// only "/" separates, and "\" is a character of a name.
std::string DosHostPathName(std::string_view hostPath);
// The folder part of a name, with its separator ("" for the current folder).
std::string DosFolderOfName(std::string_view name);
// Opens a folder by DOS name (empty: the current folder), step by step as
// names are resolved; `handle` is the caller's, `hostPath` names it.
uint16_t DosOpenFolder(std::string_view dosFolder, int& handle, std::string& hostPath);
// A folder that the board's own files name is used only when it belongs to
// the owner of the board folder (the current one) or to the running user:
// DosOk (also where it does not exist), else DosAccessDenied with the
// refusal naming `what` and its owner.
uint16_t DosFolderOfTheBoard(std::string_view dosFolder, std::string_view what);
// Closes the folders opened on the way to names (DosReleaseFolderLocks).
void DosCloseWalkedFolders();

// Where a DOS name lives: a held folder's handle and the name inside it, or
// AT_FDCWD and the host path.
struct HostName { int Folder = -100 /* AT_FDCWD */; std::string Leaf; };
// Resolves a DOS name as DosResolveName does, but a name whose folder part
// is spelt as a held folder's was (DosLockFolder holds the folders it
// locks) is looked up in that open folder, and every open, create, rename,
// erase and folder sync of it is then made relative to its handle: a folder
// swapped or a link put in its place later changes nothing.
uint16_t DosResolveAt(std::string_view dosName, HostName& name, bool& exists);

// The calls on a resolved name: in a held folder through its handle, else by path.
int DosOpenName(const HostName& name, int flags, unsigned mode);
int DosStatName(const HostName& name, FileIdentity* info, bool follow);
int DosUnlinkName(const HostName& name);
int DosRenameName(const HostName& from, const HostName& to);
// An existing name, resolved, and what stands at it (a link not followed);
// DosFileNotFound when nothing does. Clears an earlier refusal first.
uint16_t DosLookAtName(std::string_view dosName, HostName& name, FileIdentity& info);
// The folder a resolved name lives in.
int DosStatFolderOf(const HostName& name, FileIdentity* folder);
// The host folder of a host path: "." for a bare name, "/" for one in the root.
std::string HostFolderOf(const std::string& path);

// The link rule of every open: a symbolic link, at the name or as a folder on
// the way to it, is followed only when it belongs to the owner of what it
// leads to, to the user running the program, or to root (whose links are
// the system's); any other is refused with DosAccessDenied (DosRefusal).
bool DosLinkMayBeFollowed(uint32_t linkOwner, uint32_t targetOwner);
// A file (or link) with more than one name is used only when it is the
// running user's own: a second name laid by another user would make the run
// read or write a file that user could not.
bool DosMayUseNamed(const FileIdentity& file);

// A folder held open until the process ends, under the DOS spelling it was
// asked for.
struct HeldFolder {
    FileIdentity Identity;
    int Handle;
    std::string DosFolder;  // as asked for; "" for the current folder
    std::string HostPath;   // as opened
};
// The held folders, for the writer locks that hold them (platform/sharing).
std::vector<HeldFolder>& DosHeldFolders();
// The spelling a name's folder part is held under: without its separator.
std::string_view DosHeldKey(std::string_view dosFolder);
// The handle of the held folder whose DOS spelling is `dosFolder` (the
// folder part of a name, separator included; "" for the current folder),
// or -1; `hostPath` gets the host path it was opened by.
int DosHeldFolder(std::string_view dosFolder, std::string* hostPath = nullptr);

// The same file: device and inode.
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The same file, not written since: device, inode, size and time of change.
bool SameFileUnchanged(const FileIdentity& a, const FileIdentity& b);
// The name itself, a symbolic link not followed; `exists` false when nothing has it.
uint16_t DosNameIdentity(std::string_view dosName, FileIdentity& identity, bool& exists);
// Where a name leads. For a symbolic link `target` is the file it leads to
// (DosHostPathName), and `sameOwner` tells whether the link rule lets it be
// followed (a link that another user laid to someone else's file must not
// decide what gets written); a file that a member of the board's group
// left in the link owner's folder counts as that owner's.
uint16_t DosLinkTarget(std::string_view dosName, std::string& target, bool& isLink, bool& sameOwner);

// The entries of a host folder but "." and ".."; none when it cannot be listed.
std::vector<std::string> DosFolderEntries(const std::string& hostPath);
