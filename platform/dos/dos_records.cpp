// Files of fixed-size records: read, written and replaced whole.
#include "platform/dos/dos_records.h"

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_open.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"

namespace {

enum class RecordMode { Read, Create, Update };

// Where the file system cannot be asked for write-back, for room or for a
// copy, or told how a file is read, the sync does it all later, the writes
// find the room, the program copies, and reading goes on as it would.
bool CannotBeAsked(int error) { return error == EINVAL || error == ENOSYS || error == ESPIPE || error == ENOTSUP; }

uint16_t RecordOpen(RecordFile& file, std::string_view name, uint16_t recordSize, RecordMode mode) {
    if (RecordIsOpen(file)) RecordClose(file);  // DOS closes a file before it reopens it
    file = RecordFile{};
    file.Name = std::string(name);
    file.RecordSize = recordSize == 0 ? 1 : recordSize;
    int fd = -1;
    int64_t bytes = 0;
    bool create = mode == RecordMode::Create;
    int flags = create ? (O_WRONLY | O_CREAT | O_TRUNC) : mode == RecordMode::Update ? O_WRONLY : O_RDONLY;
    uint16_t code = DosOpenByName(name, flags, fd, create, &bytes, mode == RecordMode::Update);
    if (code != DosOk) return code;
    file.Handle = fd;
    file.Writable = mode != RecordMode::Read;
    file.Size = uint64_t(bytes) / file.RecordSize;
    return DosOk;
}

}  // namespace

uint16_t RecordOpenRead(RecordFile& file, std::string_view name, uint16_t recordSize) {
    return RecordOpen(file, name, recordSize, RecordMode::Read);
}

uint16_t RecordCreate(RecordFile& file, std::string_view name, uint16_t recordSize) {
    return RecordOpen(file, name, recordSize, RecordMode::Create);
}

uint16_t RecordOpenWrite(RecordFile& file, std::string_view name, uint16_t recordSize) {
    return RecordOpen(file, name, recordSize, RecordMode::Update);
}

uint16_t RecordRead(RecordFile& file, void* buffer, uint32_t count, uint32_t* got) {
    if (got) *got = 0;
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (file.Writable) return DosFileNotOpenForInput;
    size_t want = size_t(count) * file.RecordSize;
    int64_t n = DosReadFully(file.Handle, static_cast<uint8_t*>(buffer), want);
    if (n < 0) return DosErrorFromErrno(errno, false);
    uint32_t whole = uint32_t(uint64_t(n) / file.RecordSize);
    size_t partial = size_t(n) - size_t(whole) * file.RecordSize;
    // Keep the position on a record boundary: a part record is not read.
    if (partial != 0 && DosHost.Seek(file.Handle, -int64_t(partial), SEEK_CUR) < 0)
        return DosErrorFromErrno(errno, false);
    file.Position += whole;
    if (got) {
        *got = whole;
        return DosOk;
    }
    return whole == count ? DosOk : DosDiskReadError;
}

uint16_t RecordWrite(RecordFile& file, const void* buffer, uint32_t count) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (!file.Writable) return DosAccessDenied;
    uint16_t code = DosWriteFully(file.Handle, static_cast<const uint8_t*>(buffer), size_t(count) * file.RecordSize);
    if (code != DosOk) return code;
    file.Position += count;
    if (file.Position > file.Size) file.Size = file.Position;
    return DosOk;
}

uint16_t RecordWriteAt(RecordFile& file, uint64_t record, const void* buffer, uint32_t count) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (!file.Writable) return DosAccessDenied;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t want = size_t(count) * file.RecordSize, done = 0;
    int64_t at = int64_t(record * file.RecordSize);
    while (done < want) {
        int64_t n = DosHost.WriteAt(file.Handle, bytes + done, want - done, at + int64_t(done));
        if (n < 0) return DosErrorFromErrno(errno, true);
        if (n == 0) return DosDiskWriteError;
        done += size_t(n);
    }
    if (record + count > file.Size) file.Size = record + count;
    return DosOk;
}

uint16_t RecordSendFrom(RecordFile& to, const RecordFile& from, uint64_t record, uint64_t count, uint64_t& sent,
                        bool& refused) {
    sent = 0;
    refused = false;
    if (!RecordIsOpen(to) || !RecordIsOpen(from)) return DosFileNotOpen;
    if (!to.Writable || to.RecordSize != from.RecordSize) return DosAccessDenied;
    uint64_t want = count * to.RecordSize, done = 0;
    int64_t at = int64_t(record * from.RecordSize);
    uint16_t code = DosOk;
    while (done < want) {
        int64_t n = DosHost.KernelCopy(to.Handle, from.Handle, &at, size_t(want - done));
        if (n < 0 && (CannotBeAsked(errno) || errno == EXDEV)) {
            refused = true;
            break;
        }
        if (n < 0) {
            code = DosErrorFromErrno(errno, true);
            break;
        }
        if (n == 0) break;  // `from` ends here
        done += uint64_t(n);
    }
    // Only whole records count: the position goes back to the last one.
    sent = done / to.RecordSize;
    uint64_t part = done - sent * to.RecordSize;
    if (part != 0 && DosHost.Seek(to.Handle, -int64_t(part), SEEK_CUR) < 0 && code == DosOk)
        code = DosErrorFromErrno(errno, true);
    to.Position += sent;
    if (to.Position > to.Size) to.Size = to.Position;
    return code;
}

uint16_t RecordReserve(RecordFile& file, uint64_t records) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (!file.Writable) return DosAccessDenied;
    if (records == 0) return DosOk;
    if (DosHost.Reserve(file.Handle, 0, int64_t(records * file.RecordSize)) != 0 && !CannotBeAsked(errno))
        return DosErrorFromErrno(errno, true);
    return DosOk;
}

uint16_t RecordCut(RecordFile& file, uint64_t records) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (!file.Writable) return DosAccessDenied;
    if (DosHost.Truncate(file.Handle, int64_t(records * file.RecordSize)) != 0) return DosErrorFromErrno(errno, true);
    file.Size = records;
    if (file.FlushStarted > records * file.RecordSize) file.FlushStarted = records * file.RecordSize;
    return RecordSeek(file, records);
}

uint16_t RecordFileSize(RecordFile& file, uint64_t& records) {
    records = 0;
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    FileIdentity info;
    if (DosHost.StatHandle(file.Handle, &info) != 0) return DosErrorFromErrno(errno, false);
    records = uint64_t(info.Size) / file.RecordSize;
    return DosOk;
}

bool RecordEof(const RecordFile& file) { return !RecordIsOpen(file) || file.Position >= file.Size; }

uint16_t RecordSync(RecordFile& file) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.Fsync(file.Handle) != 0) return DosErrorFromErrno(errno, true);
    return DosOk;
}

namespace {

uint16_t WriteBackPart(int handle, uint64_t from, uint64_t to) {
    // A length of 0 would mean the whole rest of the file to the host.
    if (to <= from) return DosOk;
    if (DosHost.WriteBack(handle, int64_t(from), int64_t(to - from)) != 0 && !CannotBeAsked(errno))
        return DosErrorFromErrno(errno, true);
    return DosOk;
}

}  // namespace

namespace {

// Parts end on a 64 KiB boundary, so that the copy never writes into a page
// that is on its way to the disk (which may have to wait for it).
constexpr uint64_t FlushAlign = 64 << 10;

}  // namespace

uint16_t RecordStartFlush(RecordFile& file, uint64_t upTo) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    uint64_t written = (upTo < file.Position ? upTo : file.Position) * file.RecordSize / FlushAlign * FlushAlign;
    // Only the new part: asking again for the whole file would make the host
    // look through pages already on their way. The copy does not wait for
    // the disk here (waiting for older parts made the run slower on a disk
    // that keeps up), and the host's own limit on dirty pages still holds.
    uint16_t code = WriteBackPart(file.Handle, file.FlushStarted, written);
    if (code != DosOk) return code;
    if (written > file.FlushStarted) file.FlushStarted = written;
    return DosOk;
}

uint16_t RecordReadAhead(RecordFile& file) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.Advise(file.Handle, 0, 0, POSIX_FADV_SEQUENTIAL) != 0 && !CannotBeAsked(errno))
        return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t RecordClose(RecordFile& file) { return DosCloseHandle(file.Handle, file.Writable); }

bool RecordIsOpen(const RecordFile& file) { return file.Handle >= 0; }

uint16_t RecordTakeOwnershipOf(RecordFile& file, const RecordFile& like) {
    if (!RecordIsOpen(file) || !RecordIsOpen(like)) return DosFileNotOpen;
    FileIdentity st {};
    if (DosHost.StatHandle(like.Handle, &st) != 0) return DosErrorFromErrno(errno, false);
    // The attributes first: the mode set after them is the one the ACL's mask shows.
    DosCopyAttributes(file.Handle, like.Handle, like.Name);
    // Told under the name of the file it is to replace, as the replacement tells it.
    return DosTakeOwnershipOf(file.Handle, st, like.Name);
}

uint16_t RecordIdentity(const RecordFile& file, FileIdentity& identity) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.StatHandle(file.Handle, &identity) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t RecordSeek(RecordFile& file, uint64_t record) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.Seek(file.Handle, int64_t(record * file.RecordSize), SEEK_SET) < 0) return DosErrorFromErrno(errno, false);
    file.Position = decltype(file.Position)(record);
    return DosOk;
}
