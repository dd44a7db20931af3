// Text files of lines ended by CR LF, and the run-time's conversion of a
// text to a whole number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/host.h"

// A text file of lines ended by CR LF.
struct TextFile {
    int Handle = -1;
    bool Reading = false;
    bool AtEnd = false;
    std::string Buffer;     // read-ahead or pending output
    size_t BufferPos = 0;
    std::string Name;
    uint16_t PendingError = 0;  // a read failure met by TextEof, told by the next read
};

// Made anew as RecordCreate makes a file: a link standing at the name goes.
uint16_t TextCreate(TextFile& file, std::string_view name);
// Opens for appending: the file is first cut at the first end-of-file mark
// (character 26) within its last 128 bytes. Fails when the file is missing;
// a symbolic link at the name is refused (DosAccessDenied), never followed,
// and so is a file with more than one name (a hard link).
uint16_t TextAppend(TextFile& file, std::string_view name);
// What TextAppend's open does to the file, done again through a handle it
// opened: the file as it stands now is cut at the first end-of-file mark
// within its last 128 bytes, and the next write goes to its end.
uint16_t TextCutAgain(TextFile& file);
// Which file an open text file is.
uint16_t TextIdentity(const TextFile& file, FileIdentity& identity);
uint16_t TextOpenRead(TextFile& file, std::string_view name);
// Whether TextCreate (`append` false) or TextAppend (`append` true) would
// refuse `name` for what stands there (a folder, FIFO or device, a link, a
// second name), without opening or changing anything: DosOk, or
// DosAccessDenied with DosRefusal told. For a preview of what a run writes.
uint16_t TextCheckWrite(std::string_view name, bool append);
uint16_t TextWrite(TextFile& file, std::string_view text);
uint16_t TextWriteLine(TextFile& file, std::string_view text);  // text, then CR LF
// Reads one line, keeping its first `maxLength` characters and passing over
// the rest. A line ends at LF; a CR right before it is dropped; character 26
// ends the file. At the end of the file the line is empty.
uint16_t TextReadLine(TextFile& file, std::string& line, size_t maxLength);
bool TextEof(TextFile& file);
uint16_t TextClose(TextFile& file);

// A whole number as the run-time converts it: an optional sign, then
// decimal digits or "$" and hexadecimal digits; nothing else, blanks
// neither. `tooLarge` tells a well-formed number beyond 32 bits from one
// that is no number.
bool DosTextToInteger(std::string_view text, int32_t& value, bool& tooLarge);
