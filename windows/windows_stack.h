// What the window stack's two files share: the stack itself
// (windows_stack.cpp) and the opening of a window (windows_make.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "windows/clip.h"
#include "windows/windows.h"

// Raises a toolkit error through the program's hook, else WindowError.
void RaiseError(uint8_t code);
// Bottom, right and the interior from the corner, size and frame.
void ApplyGeometry(WindowRecord& w);
inline uint16_t ClassOf(const WindowRecord& w) { return w.Modes & ClassMask; }
// The saved area of a window on the screen, cut to the screen: a window or
// shadow reaching past an edge saves (and later restores) just its cells on
// the screen. Its top row is Top, or row 1 for a window asked for at row 0.
ClipRect SavedArea(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint16_t modes);
inline uint8_t SavedAreaTop(const WindowRecord& w) { return std::max<uint8_t>(w.Top, 1); }
// A heap block that a 16-bit count can describe, or null.
FarPtr TakeBlock(uint32_t bytes);
