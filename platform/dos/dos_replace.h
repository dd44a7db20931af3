// Erase, rename, replace and exchange: the services that change which file
// a DOS name holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Removes a file (never a folder).
uint16_t DosErase(std::string_view name);
// DOS rename: fails with DosAccessDenied when `to` exists.
uint16_t DosRename(std::string_view from, std::string_view to);
// Puts `from` in the place of `to` in one step (rename over it) and syncs the
// directory, so that `to` is never missing. Nothing is changed by name: the
// file that takes the place got the owner, group, mode and attributes of
// the one it replaces through its own handle while it was written
// (RecordTakeOwnershipOf).
uint16_t DosReplace(std::string_view from, std::string_view to);
// Makes a rename in the folder of the DOS name durable: a held folder
// through its own handle (a file system that cannot sync a folder is no
// error).
uint16_t DosSyncFolder(std::string_view dosName);
// Exchanges the files at two DOS names in one step and makes that durable.
// `supported` is false (and nothing changed) where the file system cannot.
uint16_t DosExchange(std::string_view first, std::string_view second, bool& supported);
// Gives the file at `from` the name `to` only where no file stands at `to`,
// in one step: a rename that never replaces, else a second name made (which
// fails where one stands) and the first one removed. `existed` is true
// (DosAccessDenied) when a file stood at `to`; `supported` is false (and
// nothing changed) where the file system can do neither.
uint16_t DosRenameNoReplace(std::string_view from, std::string_view to, bool& supported, bool& existed);
// The file system a handle's file is on, for a message: its name where
// known and its type number, e.g. "fuse (type 0x65735546)".
std::string DosFileSystemText(int handle);
