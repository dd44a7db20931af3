// The run-time heap: blocks taken from the emulated PC's conventional memory,
// so that a block can be addressed as segment:offset like screen memory.
// Its size can be set, so that a shortage can be shown.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"

// Empties the heap and gives it this many bytes (rounded down to whole
// 16-byte paragraphs). The programs start with a generous default, and
// every power-up of the machine (PcReset) gives the heap that again.
void HeapSetSize(uint32_t bytes);
constexpr uint32_t HeapDefaultSize = 0x80000;  // 512 KB

// A block of at least `bytes` bytes, paragraph aligned (offset 0), or a null
// pointer when no free block is large enough.
FarPtr HeapAlloc(uint32_t bytes);
// Gives a block back; `bytes` is the size it was taken with.
void HeapFree(FarPtr block, uint32_t bytes);

uint32_t HeapMaxAvail();  // the largest free block in bytes
uint32_t HeapMemAvail();  // all free space in bytes
