// The layouts of the board's own files, which the programs and the tools
// read and write to the byte. Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>

// The message index MESSAGES.PTR: 415-byte records; every byte a program
// does not name is carried over unchanged.
constexpr uint16_t IndexRecordSize = 415;
constexpr int DateTextField = 20;
constexpr size_t DateTextOffset = 371;  // length byte, then DateTextField characters
constexpr size_t AreaNumberOffset = 393;
constexpr size_t IsPrivateOffset = 407;
constexpr size_t IsDeletedOffset = 408;
constexpr size_t AttributeBitsOffset = 410;
constexpr size_t ReceiptWordOffset = 411;
constexpr uint8_t KeepBit = 0x01;  // in the attribute bits
constexpr const char* IndexName = "MESSAGES.PTR";

// The area file MSGINFO.SYS: 101-byte records, one an area; only the name
// (length byte at AreaInfoNameOffset) is used.
constexpr const char* AreaFileName = "MSGINFO.SYS";
constexpr uint16_t AreaInfoSize = 101;
constexpr size_t AreaInfoNameOffset = 3;

// The board's configuration CORVANE.CFG: one 1301-byte record; the message
// folder is the length-prefixed text at CorvaneCfgPathOffset.
constexpr const char* CorvaneCfgName = "CORVANE.CFG";
constexpr uint16_t CorvaneCfgRecordSize = 1301;
constexpr size_t CorvaneCfgPathOffset = 250;
