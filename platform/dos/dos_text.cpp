// Text files of lines ended by CR LF, as the run-time reads and writes them.
#include "platform/dos/dos_text.h"

#include <cerrno>
#include <cstdio>

#include "platform/charset/ascii.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_open.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"

namespace {

// Ends the text wherever it stands: reading stops at it, and appending cuts the file there so that
// new lines do not land behind it.
constexpr char EndOfFileMark = 26;
constexpr size_t TextChunk = 4096;

// Cuts an appended file of `size` bytes at the first end-of-file mark in its
// last 128 bytes.
uint16_t CutAtEndMark(int handle, int64_t size) {
    // A file of 1000 bytes is read from 872 on, one of 50 bytes from 0, so the tail never exceeds
    // the 128-byte buffer.
    int64_t from = size > 128 ? size - 128 : 0;
    if (size > 0) {
        uint8_t tail[128];
        if (DosHost.Seek(handle, from, SEEK_SET) < 0) return DosErrorFromErrno(errno, false);
        int64_t n = DosReadFully(handle, tail, size_t(size - from));
        if (n < 0) return DosErrorFromErrno(errno, false);
        for (int64_t i = 0; i < n; ++i) {
            if (tail[i] == EndOfFileMark) {
                // The mark itself goes too: found at index 10 of a tail that starts at 872, it
                // leaves 882 bytes.
                if (DosHost.Truncate(handle, from + i) != 0) return DosErrorFromErrno(errno, true);
                break;
            }
        }
    }
    // Needed after a cut as well: the reading moved the position past the new end, and a write
    // there would leave a gap of zeros.
    if (DosHost.Seek(handle, 0, SEEK_END) < 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t TextOpen(TextFile& file, std::string_view name, int flags, bool reading, bool fresh = false,
                  int64_t* bytes = nullptr, bool noFollow = false, bool oneName = false) {
    if (file.Handle >= 0) TextClose(file);
    // Starts from a fresh state, so that no read-ahead, end flag or pending error of an earlier
    // file reaches this one.
    file = TextFile{};
    file.Name = std::string(name);
    file.Reading = reading;
    return DosOpenByName(name, flags, file.Handle, fresh, bytes, noFollow, oneName);
}

// Fills the read-ahead; false at the end of the file or on an error.
bool FillBuffer(TextFile& file) {
    // Unread bytes are left alone; the buffer is refilled only when used up, so calling this
    // repeatedly loses nothing.
    if (file.BufferPos < file.Buffer.size()) return true;
    file.Buffer.resize(TextChunk);
    file.BufferPos = 0;
    int64_t n = DosHost.Read(file.Handle, file.Buffer.data(), TextChunk);
    if (n < 0) {
        // The failure is stored and also sets AtEnd below. TextEof can only answer true; the next
        // TextReadLine returns the code.
        file.PendingError = DosErrorFromErrno(errno, false);
        n = 0;
    }
    file.Buffer.resize(size_t(n));
    if (n == 0) file.AtEnd = true;
    return n > 0;
}

}  // namespace

// Readable as well, so that TextCutAgain can read its end: the file is new,
// so its creator may always read it.
uint16_t TextCreate(TextFile& file, std::string_view name) { return TextOpen(file, name, O_RDWR, false, true); }

uint16_t TextAppend(TextFile& file, std::string_view name) {
    int64_t size = 0;
    // Appending through a link would let whoever placed it choose what gets
    // cut and written, with the rights of the run (root's, from its crontab).
    // A log with a second name (a hard link to another user's file) would
    // be cut and written for whoever laid it.
    uint16_t code = TextOpen(file, name, O_RDWR, false, false, &size, true, true);
    if (code != DosOk) return code;
    code = CutAtEndMark(file.Handle, size);
    // A file whose end could not be prepared is not left open for writing.
    if (code != DosOk) DosCloseHandle(file.Handle, false);
    return code;
}

uint16_t TextCutAgain(TextFile& file) {
    if (file.Handle < 0) return DosFileNotOpen;
    if (file.Reading) return DosFileNotOpenForOutput;
    int64_t size = DosHost.Seek(file.Handle, 0, SEEK_END);
    if (size < 0) return DosErrorFromErrno(errno, false);
    // The size is taken afresh, since the file may have grown since it was opened.
    return CutAtEndMark(file.Handle, size);
}

uint16_t TextIdentity(const TextFile& file, FileIdentity& identity) {
    if (file.Handle < 0) return DosFileNotOpen;
    if (DosHost.StatHandle(file.Handle, &identity) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t TextOpenRead(TextFile& file, std::string_view name) { return TextOpen(file, name, O_RDONLY, true); }

uint16_t TextCheckWrite(std::string_view name, bool append) {
    DosClearRefusal();
    HostName n;
    bool exists = false;
    uint16_t code = DosResolveAt(name, n, exists);
    // A missing name returns DosOk, even for appending: nothing stands there to be refused.
    if (code != DosOk || !exists) return code;
    FileIdentity st {};
    if (!append) {
        if (DosStatName(n, &st, false) != 0) return DosErrorFromErrno(errno, false);
        // A link passes here because creating replaces the link itself; appending goes through the
        // stricter look below.
        return st.IsRegular || st.IsLink ? uint16_t(DosOk) : DosRefuse("not a plain file");
    }
    bool isLink = false;
    return DosLookBeforeOpening(n, true, true, st, isLink);
}

uint16_t TextWrite(TextFile& file, std::string_view text) {
    if (file.Handle < 0) return DosFileNotOpen;
    if (file.Reading) return DosFileNotOpenForOutput;
    return DosWriteFully(file.Handle, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint16_t TextWriteLine(TextFile& file, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    // Text and line end go out in a single TextWrite, not as two separate writes.
    return TextWrite(file, line);
}

uint16_t TextReadLine(TextFile& file, std::string& line, size_t maxLength) {
    line.clear();
    if (file.Handle < 0) return DosFileNotOpen;
    if (!file.Reading) return DosFileNotOpenForInput;
    // A CR is held back until the next character shows whether it belongs to a line end. "a\r\r\n"
    // gives "a\r": the second CR releases the first, and the LF drops the second.
    bool pendingCr = false;
    auto keep = [&](char c) {
        // Characters beyond the limit are still consumed, so the next call starts at the next line
        // and not in the rest of this one.
        if (line.size() < maxLength) line += c;
    };
    while (!file.AtEnd) {
        if (file.PendingError != DosOk) break;
        if (!FillBuffer(file)) break;
        char c = file.Buffer[file.BufferPos];
        if (c == EndOfFileMark) {
            file.AtEnd = true;
            break;
        }
        ++file.BufferPos;
        if (c == '\n') {
            pendingCr = false;
            break;
        }
        if (pendingCr) keep('\r');
        pendingCr = c == '\r';
        if (!pendingCr) keep(c);
    }
    // A CR before the end of the file ends the line as well.
    uint16_t error = file.PendingError;
    // The error is told once. Whatever was read before it stays in `line`.
    file.PendingError = DosOk;
    return error;
}

// May read from the file, but only peeks: the character stays in the buffer for TextReadLine. A
// closed file or one open for writing counts as at its end.
bool TextEof(TextFile& file) {
    if (file.Handle < 0 || !file.Reading) return true;
    if (file.AtEnd) return true;
    if (!FillBuffer(file)) return true;
    if (file.Buffer[file.BufferPos] == EndOfFileMark) file.AtEnd = true;
    return file.AtEnd;
}

uint16_t TextClose(TextFile& file) {
    file.Buffer.clear();
    file.BufferPos = 0;
    file.AtEnd = false;
    return DosCloseHandle(file.Handle, !file.Reading);
}

// `value` is set only when the result is true.
bool DosTextToInteger(std::string_view text, int32_t& value, bool& tooLarge) {
    tooLarge = false;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < text.size() && text[i] == '$') {
        ++i;
        if (i == text.size()) return false;
        uint32_t v = 0;
        size_t digits = 0;
        for (; i < text.size(); ++i) {
            int d = HexDigitValue(text[i]);
            if (d < 0) return false;
            v = (v << 4) | uint32_t(d);
            // Leading zeros do not count, so "$0000000FF" is 255. Testing `digits` too catches
            // "$100000000", whose ninth digit shifts `v` back to 0.
            if (v != 0 || digits != 0) ++digits;
            if (digits > 8) {
                // The remaining characters are still checked, so that "$123456789G" is reported as
                // no number rather than as too large.
                for (++i; i < text.size(); ++i)
                    if (HexDigitValue(text[i]) < 0) return false;
                tooLarge = true;
                return false;
            }
        }
        // Hexadecimal covers all 32 bits and wraps into the sign: "$FFFFFFFF" gives -1, and so
        // does "-$1".
        value = negative ? int32_t(0u - v) : int32_t(v);
        return true;
    }
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Stops growing once past the limit, so a long run of digits cannot overflow 64 bits,
        // while the loop goes on checking each character.
        if (v <= int64_t(2147483648LL)) v = v * 10 + (text[i] - '0');
    }
    // The range is lopsided: "-2147483648" is accepted, "2147483648" is too large.
    if (v > int64_t(2147483648LL) || (!negative && v > 2147483647LL)) {
        tooLarge = true;
        return false;
    }
    if (negative) v = -v;
    value = int32_t(v);
    return true;
}
