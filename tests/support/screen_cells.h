// The cells of the emulated screen as the fixtures read them: 80 columns,
// rows and columns 1-based, on the page at ScreenSegment (the display
// found) or at B800h.
#pragma once

#include <cstdint>
#include <string>

#include "common/screen.h"
#include "platform/machine/memory.h"

namespace cells {

inline uint8_t* Video() { return PcMemory + (uint32_t(ScreenSegment) << 4); }
inline uint8_t Ch(int row, int col) { return Video()[((row - 1) * 80 + (col - 1)) * 2]; }
inline uint8_t At(int row, int col) { return Video()[((row - 1) * 80 + (col - 1)) * 2 + 1]; }
inline std::string Text(int row, int col, int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += char(Ch(row, col + i));
    return s;
}

// The colour page at B800h, whatever display was found.
inline std::string ColourRow(int row, int width = 80) {
    std::string text;
    for (int c = 0; c < width; ++c) text += char(PeekByte(0xB800, uint16_t(((row - 1) * 80 + c) * 2)));
    return text;
}
inline uint8_t ColourAttr(int row, int col) { return PeekByte(0xB800, uint16_t(((row - 1) * 80 + col - 1) * 2 + 1)); }

}  // namespace cells
