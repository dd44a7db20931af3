// Bookkeeping of the emulated machine for tests: the number of BIOS calls
// per service and the last calls made (oldest first, at most BiosCallLogLimit
// of them), and the reads of each port. Each power-up starts them afresh.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t BiosCallCount(uint8_t service);
struct BiosCall {
    uint8_t AH, AL, BL;
};
constexpr size_t BiosCallLogLimit = 256;
size_t BiosCallLogSize();
BiosCall BiosCallLogEntry(size_t index);

uint32_t PortReadCount(uint16_t port);  // reads since the last power-up
void ResetPortReadCount();
