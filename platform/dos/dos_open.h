// Opening by DOS name, shared by the record and text files and the
// replacement: what stands at a name is looked at before it is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host/host.h"

struct HostName;

// Opens a DOS name: only a plain file, looked at first and found again by
// the open; a symbolic link only by the link rule. `fresh`: a new file in
// place of what the name held; `noFollow`: no symbolic link at the name;
// `oneName`: no file with a second name. `bytes` receives the size.
uint16_t DosOpenByName(std::string_view name, int flags, int& handle, bool fresh = false, int64_t* bytes = nullptr,
                       bool noFollow = false, bool oneName = false);
// What stands at an existing name, before it is opened: DosOk for a plain
// file or a link the rule lets be followed to one (`expect` what the open
// must find), else the refusal.
uint16_t DosLookBeforeOpening(const HostName& n, bool noFollow, bool oneName, FileIdentity& expect, bool& isLink);
// Gives the open file the owner (when root), group and permission bits of
// `like`; what cannot be kept is told at exit under `name`.
uint16_t DosTakeOwnershipOf(int handle, const FileIdentity& like, std::string_view name);
// Copies the extended attributes of the open file `from` (its ACL among
// them) to the open file `to`, through the handles; one that cannot be
// copied (but a security label, which the system sets) is told at exit
// under `name`.
void DosCopyAttributes(int to, int from, std::string_view name);
// Reads until `count` bytes or the end of the file; -1 on failure.
int64_t DosReadFully(int handle, uint8_t* buffer, size_t count);
// Writes all bytes; a write that stores nothing is a full disk.
uint16_t DosWriteFully(int handle, const uint8_t* buffer, size_t count);
// Closes the handle and marks it closed.
uint16_t DosCloseHandle(int& handle, bool writing);
