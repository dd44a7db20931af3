// The field editor: one short text edited in place in the current window,
// ruled position by position by an input mask, with insert and overwrite
// typing, word movement and deletion, and the keys that move a form on.
#include <algorithm>
#include <cstring>

#include "common/screen.h"
#include "platform/charset/ascii.h"
#include "platform/console/console.h"
#include "platform/terminal/keys.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

namespace {

// The state of the one field being edited, shared by the helpers below. EditField clears it on
// entry; insert mode and the field number live in Editor and so outlast a field. Text and Mask are
// both indexed from 1, so a cursor position serves for either.
FieldEditState& S = Editor.FieldEdit;

// Character 0 fills unused positions and is no separator, so WordRight's skip over separators
// stops at the end of the text.
bool IsSeparator(char c) { return c != 0 && WordSeparators.find(c) != std::string_view::npos; }
bool IsStar(int pos) { return S.Mask[pos] == '*'; }

void ShowCursorShape() { ScreenCursorShape(Editor.InsertMode ? HalfBlockCursor : StartCursor); }

// The short string's own operations on the 1-based buffer.
void DeleteChars(int pos, int count) {
    int length = S.TextLength;
    if (pos < 1 || pos > length || count <= 0) return;
    count = std::min(count, length - pos + 1);
    // "3045" with pos 2 and count 2 moves one character and leaves "35". The old "45" still stands
    // behind it in the buffer until ZeroTail clears it.
    std::memmove(S.Text + pos, S.Text + pos + count, size_t(length - pos - count + 1));
    S.TextLength = uint8_t(length - count);
}

// Inserts at pos (appends when pos is past the end); nothing passes maxLen.
void InsertChars(int pos, char c, int count) {
    for (int k = 0; k < count; ++k) {
        int length = S.TextLength;
        if (pos > length) pos = length + 1;
        // Needs one buffer place beyond MaxLen: inserting 9 at 1 in a full "1234" makes "91234"
        // for a moment, then the cut below leaves "9123".
        std::memmove(S.Text + pos + 1, S.Text + pos, size_t(length - pos + 1));
        S.Text[pos] = c;
        ++length;
        if (length > S.MaxLen) {
            S.Text[length] = 0;  // pushed past the field: dropped
            length = S.MaxLen;
        }
        S.TextLength = uint8_t(length);
    }
}

// ShowField writes Width characters whatever TextLength says, so leftovers behind a shortened text
// would show again.
void ZeroTail() {
    for (int p = S.TextLength + 1; p <= S.MaxLen; ++p) S.Text[p] = 0;
}

// The number is not wrapped here, unlike for the Down key: passing LastField is what ends the loop
// in EditArea.
void NextField() {
    S.Done = true;
    ++Editor.CurrentField;
}

void TypeCharacter(char c) {
    int p = S.Cursor;
    char m = S.Mask[p];
    // A protected position is never typed over, even where the cursor had
    // to stop on one at the end of the field.
    if (m == '*') {
        RejectBeep();
        return;
    }
    if (m == 'U') c = AsciiUpper(c);
    bool digit = c >= '0' && c <= '9';
    // '#' takes digits, 'L' letters, and a digit in the mask is the highest digit allowed: '3'
    // takes 0 to 3. Any other mask character, also the 0 past the mask's end, lets every printable
    // key through.
    bool rejected = (m == '#' && !digit) || (m == 'L' && !(AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z')) ||
                    (m >= '0' && m <= '9' && !(digit && c <= m));
    if (rejected) {
        RejectBeep();
        return;
    }
    if (Editor.InsertMode) {
        InsertChars(p, c, 1);
        S.Length = S.TextLength;
    } else {
        S.Text[p] = c;
        // Overwriting lengthens the text only when the cursor stands past its end.
        if (p > S.Length) S.Length = uint8_t(p);
    }
    S.Edited = true;
    S.Cursor = uint8_t(p + 1);
    S.TextLength = S.Length;
    // Filling the last position acts like Enter: in a field of four, a character typed at position
    // 4 moves the form on.
    if (S.Cursor > S.MaxLen) NextField();
}

// Blanks the character to the left instead of closing the gap. Protected positions are stepped
// over, and blanks left at the end are trimmed when EditField finishes.
void Backspace() {
    if (S.Cursor <= 1) {
        RejectBeep();
        return;
    }
    int c = S.Cursor - 1;
    while (c >= 1 && IsStar(c)) --c;
    if (c == 0) {
        S.Cursor = 1;
        RejectBeep();
        return;
    }
    S.Cursor = uint8_t(c);
    if (c > S.TextLength) InsertChars(c, ' ', 1);
    else S.Text[c] = ' ';
}

// Steps back over separators, then over the word before them, and ends on its first character.
// Where blanks separate words, position 5 of "ab cd" leads to 4, and 4 leads to 1.
void WordLeft() {
    int c = S.Cursor;
    if (c > 1) --c;
    while (c > 1 && (IsSeparator(S.Text[c]) || IsStar(c))) --c;
    while (c > 1 && (!IsSeparator(S.Text[c]) || IsStar(c))) --c;
    if (IsSeparator(S.Text[c])) ++c;
    S.Cursor = uint8_t(c);
    if (S.Cursor < S.Scroll) S.Scroll = S.Cursor;
}

void WordRight() {
    int c = S.Cursor;
    while (c < S.Length && (!IsSeparator(S.Text[c]) || IsStar(c))) ++c;
    while (IsSeparator(S.Text[c]) && c < S.MaxLen) ++c;
    S.Cursor = uint8_t(c);
    // Only a first placing; ShowField settles the scroll before anything is drawn.
    S.Scroll = c < S.Width - 1 ? 1 : uint8_t(c - S.Width + 1);
}

// Deletes from the start of the word before the cursor, its leading separator included, through
// the rest of a word the cursor stands in. Where blanks separate words, "ab cd" with the cursor at
// 6 gives c = 3 and leaves "ab".
void DeleteWord() {
    if (S.Length == 0) {
        RejectBeep();
        return;
    }
    int e = S.Cursor;
    int c = S.Cursor;
    if (c > 1) --c;
    if (IsStar(c) && c > 1) {
        --c;
        e = c;
    }
    while (c > 1 && IsSeparator(S.Text[c]) && !IsStar(c)) --c;
    while (c > 1 && !IsSeparator(S.Text[c]) && !IsStar(c)) --c;
    if (IsStar(c)) ++c;
    while (e < S.Length && !IsSeparator(S.Text[e]) && !IsStar(e)) ++e;
    // The separator or protected position that stopped the scan is not part of the deletion.
    if (IsStar(e) || IsSeparator(S.Text[e])) --e;
    S.Cursor = uint8_t(c);

    int before = S.TextLength;
    DeleteChars(c, e - c + 1);
    // Counted from the lengths, because DeleteChars cuts the count at the end of the text and
    // exactly that many blanks must go back in.
    int removed = before - S.TextLength;
    if (S.Protected) InsertChars(c, ' ', removed);  // later characters keep their places
    else ZeroTail();
    S.Length = S.TextLength;
}

void DeleteChar() {
    DeleteChars(S.Cursor, 1);
    if (S.Protected) {
        // The blank takes the freed place, so the characters behind it stay under their own mask
        // positions.
        InsertChars(S.Cursor, ' ', 1);
    } else {
        ZeroTail();
        S.Length = S.TextLength;
    }
}

// A deletion is an edit when it changed the text (one refused is none).
void NoteEdit(void (*deletion)()) {
    uint8_t length = S.TextLength;
    char before[sizeof S.Text];
    std::memcpy(before, S.Text, sizeof before);
    deletion();
    if (S.TextLength != length || std::memcmp(before, S.Text, sizeof before) != 0) S.Edited = true;
}

void ExtendedKey(uint8_t scan) {
    switch (scan) {
        case ScanHome:
            S.Cursor = 1;
            S.Scroll = 1;
            break;
        case ScanUp:
            S.Done = true;
            --Editor.CurrentField;
            // Up wraps from field 1 to the last, and Down the other way, so neither key can end
            // the form.
            if (Editor.CurrentField < 1) Editor.CurrentField = Editor.LastField;
            break;
        case ScanPgUp:
            S.Done = true;
            Editor.CurrentField = 1;
            break;
        case ScanLeft:
            if (S.Cursor < 2) {
                RejectBeep();
            } else {
                --S.Cursor;
                while (IsStar(S.Cursor) && S.Cursor > 1) --S.Cursor;
            }
            break;
        case ScanRight:
            // The cursor may go past the text, up to MaxLen; protected positions on the way are
            // skipped by ShowField.
            if (S.Cursor < S.MaxLen) ++S.Cursor;
            else RejectBeep();
            break;
        case ScanEnd:
            // One past the text, to append there: 3 for "30" in a field of four, but 4 for a full
            // "3000".
            S.Cursor = uint8_t(std::min<int>(S.Length + 1, S.MaxLen));
            if (S.Cursor > S.Width) S.Scroll = uint8_t(S.Cursor - S.Width + 1);
            break;
        case ScanDown:
            S.Done = true;
            ++Editor.CurrentField;
            if (Editor.CurrentField > Editor.LastField) Editor.CurrentField = 1;
            break;
        case ScanPgDn:
            S.Done = true;
            Editor.CurrentField = Editor.LastField;
            break;
        case ScanIns:
            // Inserting would push characters across protected positions, so such a field stays in
            // overwrite mode.
            if (!S.Protected) {
                Editor.InsertMode = !Editor.InsertMode;
                ShowCursorShape();
            }
            break;
        case ScanDel:
            NoteEdit(DeleteChar);
            break;
        case ScanCtrlLeft:
            WordLeft();
            break;
        case ScanCtrlRight:
            WordRight();
            break;
        default:
            break;  // keys without a meaning here are ignored
    }
}

// Moves the cursor forward off protected positions, then scrolls to keep a cell free to its right,
// except at MaxLen, and two to its left while text is hidden there. With width 10 and maxLen 30,
// cursor 12 raises Scroll from 1 to 4; going back to 5 lowers it to 3.
void ShowField(uint8_t row, uint8_t col) {
    while (IsStar(S.Cursor) && S.Cursor < S.MaxLen) ++S.Cursor;
    while (S.Cursor > S.Scroll + S.Width - 2 && S.Cursor < S.MaxLen) ++S.Scroll;
    while (S.Cursor < S.Scroll + 2 && S.Scroll > 1) --S.Scroll;
    FieldWriteChars(row, col, -1, S.Width, S.Text + S.Scroll);
    WindowGotoRC(row, uint8_t(col + S.Cursor - S.Scroll));
}

}  // namespace

// Must run before the first field: it sets what EditField leaves standing from one field to the
// next.
void InitFieldEditor() {
    Editor.EscapePressed = false;
    Editor.InsertMode = false;
    Editor.CurrentField = 1;
}

// Edits text until a key leaves the field. The result is written back after Esc too, so a caller
// that wants to discard it must check Editor.EscapePressed, as EditArea does with its local
// copies.
void EditField(std::string& text, uint8_t maxLen, uint8_t width, uint8_t row, uint8_t col, uint8_t fg, uint8_t bg,
               std::string_view mask) {
    std::memset(&S, 0, sizeof S);
    S.MaxLen = maxLen;
    S.Width = width;
    Editor.EscapePressed = false;
    S.Cursor = 1;
    S.Scroll = 1;
    // 255 is the most the 8-bit TextLength can hold.
    size_t length = std::min<size_t>(text.size(), 255);
    std::memcpy(S.Text + 1, text.data(), length);
    S.TextLength = uint8_t(length);
    S.Length = S.TextLength;

    mask = mask.substr(0, MaskCopyLength);
    std::memcpy(S.Mask + 1, mask.data(), mask.size());
    S.Protected = mask.find('*') != std::string_view::npos;
    if (S.Protected) Editor.InsertMode = false;
    ShowCursorShape();

    int16_t editAttr = 0, endAttr = 0;
    FieldColours(fg, bg, editAttr, endAttr);
    WindowClearField(row, col, width, editAttr);
    // Positions past the text and the mask up to maxLen hold character 0;
    // the buffers are already cleared.

    while (!S.Done && !Editor.EscapePressed) {
        ShowField(row, col);
        // An extended key arrives as 0 followed by its scan code, and both are read here through
        // ConsoleReadKey.
        KeyPress key = ReadKeyPress(ConsoleReadKey);
        S.Key = key.Code;
        if (S.Key >= 32 && S.Key <= 126) {
            TypeCharacter(char(S.Key));
        } else if (S.Key == KeyEnter) {
            NextField();
        } else if (S.Key == KeyEsc) {
            Editor.EscapePressed = true;
        } else if (S.Key == KeyBackspace) {
            NoteEdit(Backspace);
        } else if (S.Key == KeyCtrlBackspace) {
            NoteEdit(DeleteWord);
        } else if (S.Key == 0) {
            S.Key = key.Scan;
            ExtendedKey(S.Key);
        }
    }

    while (S.TextLength > 0 && S.Text[S.TextLength] == ' ') --S.TextLength;
    text.assign(S.Text + 1, S.TextLength);
    WindowClearField(row, col, width, endAttr);
    // A text longer than the field is shown from its first character again, wherever the editing
    // had scrolled to.
    uint8_t shown = std::min(S.TextLength, width);
    FieldWriteChars(row, col, -1, shown, S.Text + 1);
    if (S.TextLength == 0) WindowGotoRC(row, col);
    else WindowGotoRC(row, uint8_t(col + shown - 1));
    // Insert mode may have left the half block; once the form is past its last field the starting
    // shape returns.
    if (Editor.CurrentField > Editor.LastField) ScreenCursorShape(StartCursor);
}

// EditNumber's 7 on 0x10 gives 0x79 while editing and 0x1F afterwards; a monochrome display gets
// 0x78 and 0x0F.
void FieldColours(uint8_t fg, uint8_t bg, int16_t& editing, int16_t& ending) {
    if (ActiveDisplay & 1) {  // monochrome displays have odd codes
        fg = 7;
        bg = 0;
    }
    // While editing the surrounding colours swap, the old background becoming
    // a bright foreground; afterwards the surrounding colours, bright.
    editing = int16_t(((bg >> 4) | 8) + ((fg << 4) & 0x70));
    ending = int16_t((fg | 8) + bg);
}

// Row and column count from 1 inside the current window's interior. Nothing is clipped here, so
// the caller cuts the text to fit, as ShowArea does.
void FieldWrite(uint8_t row, uint8_t col, int16_t attr, std::string_view text) {
    const WindowRecord& w = Toolkit.CurrentWindow;
    ScreenWrite(uint8_t(w.InnerTop + row - 1), uint8_t(w.InnerLeft + col - 1), attr, text);
}

void FieldWriteChars(uint8_t row, uint8_t col, int16_t attr, uint16_t count, const char* chars) {
    const WindowRecord& w = Toolkit.CurrentWindow;
    ScreenWriteChars(uint8_t(w.InnerTop + row - 1), uint8_t(w.InnerLeft + col - 1), attr, count, chars);
}

void RejectBeep() {
    for (int round = 0; round < 2; ++round) {
        ConsoleSound(1600);
        ConsoleDelay(30);
        ConsoleSound(1300);
        ConsoleDelay(30);
        ConsoleSound(1000);
        ConsoleDelay(20);
        // Silenced in each round, so no tone is left sounding on return.
        ConsoleNoSound();
    }
}
