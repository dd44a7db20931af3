// Files of fixed-size records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/host.h"

// A file of fixed-size records.
struct RecordFile {
    int Handle = -1;
    uint16_t RecordSize = 0;
    uint64_t Position = 0;  // in records
    uint64_t Size = 0;      // whole records, as the file was opened (grows on write)
    bool Writable = false;
    std::string Name;       // DOS name, for reports
    // Bytes whose write-out RecordStartFlush has started.
    uint64_t FlushStarted = 0;
};

// Opens for reading. Every open refuses what is not a plain file (a folder,
// a FIFO, a device, a socket) with DosAccessDenied, without opening it, and
// follows a symbolic link only by the link rule (DosRefusal). A file made
// new in a folder of another user takes the folder's owner (when root),
// group and permission bits (less the execute bits; others' bits only where
// the umask lets them).
uint16_t RecordOpenRead(RecordFile& file, std::string_view name, uint16_t recordSize);
// Creates the file, open for writing. An existing file of that name is
// replaced by a new empty one (a link or symbolic link of that name goes,
// and what it led to stays as it was).
uint16_t RecordCreate(RecordFile& file, std::string_view name, uint16_t recordSize);
// Opens an existing file for writing in place, without cutting it; a
// symbolic link at the name is refused (DosAccessDenied).
uint16_t RecordOpenWrite(RecordFile& file, std::string_view name, uint16_t recordSize);
// Reads up to `count` records; `got` receives the number of whole records
// read. With got == nullptr fewer than `count` records is DosDiskReadError.
uint16_t RecordRead(RecordFile& file, void* buffer, uint32_t count, uint32_t* got);
// Writes `count` records; storing fewer is DosDiskWriteError.
uint16_t RecordWrite(RecordFile& file, const void* buffer, uint32_t count);
// Writes `count` records at record `record` (from 0), leaving the position
// as it is; storing fewer is DosDiskWriteError.
uint16_t RecordWriteAt(RecordFile& file, uint64_t record, const void* buffer, uint32_t count);
// Copies up to `count` records of `from`, from its record `record` on, to
// `to` at its position, inside the host: their bytes never pass through the
// program. `sent` receives the whole records copied, fewer where `from`
// ends sooner or the host copies no more (the caller writes the rest);
// `refused` is true where the host cannot copy between these two files. A
// full disk is DosDiskWriteError, as for a write.
uint16_t RecordSendFrom(RecordFile& to, const RecordFile& from, uint64_t record, uint64_t count, uint64_t& sent,
                        bool& refused);
// Sets room on the disk aside for the file's first `records` records, so
// that writing them allocates nothing more; no room is DosDiskWriteError.
// Where the file system cannot set room aside, the writes find it later.
uint16_t RecordReserve(RecordFile& file, uint64_t records);
// Cuts the file after its first `records` records; its position goes there.
uint16_t RecordCut(RecordFile& file, uint64_t records);
// The whole records the file holds now.
uint16_t RecordFileSize(RecordFile& file, uint64_t& records);
// At or past the last record as the file was opened (or written).
bool RecordEof(const RecordFile& file);
// Flushes the file's data to the disk (for replacing a file safely).
uint16_t RecordSync(RecordFile& file);
// For a file written from its start on: starts writing what was written
// since the last call to the disk without waiting for it, so that a long
// file's RecordSync has little left to wait for. With `upTo`, only the
// file's first `upTo` records: those after them may still change.
uint16_t RecordStartFlush(RecordFile& file, uint64_t upTo = UINT64_MAX);
// Tells the host that the file will be read from start to end, so that it
// reads further ahead.
uint16_t RecordReadAhead(RecordFile& file);
uint16_t RecordClose(RecordFile& file);
bool RecordIsOpen(const RecordFile& file);
// Gives `file` (open for writing) the owner (when root), group and
// permission bits of the open file `like`, the one it is to replace: a
// member of the file's group may give a file that group. What cannot be
// kept is told on standard error at exit, under `like`'s name; where the
// owner cannot be kept the group gets write permission, so that the board's
// user can still write the file.
uint16_t RecordTakeOwnershipOf(RecordFile& file, const RecordFile& like);
// Which file the open record file is, and how it stands now.
uint16_t RecordIdentity(const RecordFile& file, FileIdentity& identity);
// Moves a record file's position to record `record` (from 0).
uint16_t RecordSeek(RecordFile& file, uint64_t record);
