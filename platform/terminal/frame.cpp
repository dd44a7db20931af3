// The frames the mirror sends: the displayed page of the emulated screen is
// compared with what was last sent and only the changed cells go out.
#include <algorithm>
#include <charconv>
#include <string>

#include "platform/charset/cp437.h"
#include "platform/machine/memory.h"
#include "platform/machine/video.h"
#include "platform/terminal/mirror_state.h"
#include "platform/terminal/signals.h"

namespace {

Mirror& M = TerminalMirror;

constexpr uint32_t UnknownCell = 0xFFFFFFFFu;
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& s, int n) {
    char buf[12];
    s.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void AppendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
}

// The SGR sequence for an attribute. Monochrome mode reads the attribute as
// a monochrome adapter does: 70h reverse, foreground 1 underlined.
std::string MakeSgr(uint8_t attr, bool mono, int colors) {
    int fg = attr & 15, bg = (attr >> 4) & 7;
    bool underline = false;
    if (mono) {
        int base = attr & 0x77;
        if (base == 0x00) { fg = 0; bg = 0; }
        else if (base == 0x70) { fg = 0; bg = 7; }
        else { fg = 7; bg = 0; underline = (attr & 7) == 1; }
        fg |= attr & 8;
    }
    std::string s = "\033[0";
    if (colors >= 8) {
        s += ';';
        if (fg >= 8 && colors >= 16) {
            AppendNumber(s, 90 + PcToAnsi[fg - 8]);
        } else {
            if (fg >= 8) s += "1;";  // bold stands in for the bright colours
            AppendNumber(s, 30 + PcToAnsi[fg & 7]);
        }
        s += ';';
        AppendNumber(s, 40 + PcToAnsi[bg]);
    } else {
        if (fg >= 8) s += ";1";
        if (bg != 0) s += ";7";  // no colours: a lit background becomes reverse video
    }
    if (underline) s += ";4";
    if (attr & 0x80) s += ";5";
    s += 'm';
    return s;
}

void BuildSgrTables() {
    for (int mono = 0; mono < 2; ++mono)
        for (int a = 0; a < 256; ++a) M.Sgr[mono][a] = MakeSgr(uint8_t(a), mono != 0, M.Caps.Colors);
}

// Geometry of the page the BIOS displays.
struct ShownPage {
    int Rows, Cols;
    const uint8_t* Cells;
    bool Mono;
    int CursorRow, CursorCol;
    uint16_t CursorShape;
};

ShownPage ReadShownPage() {
    DisplayedPage d = BiosDisplayedPage();
    ShownPage p{};
    p.Rows = d.Rows;
    p.Cols = d.Cols;
    p.Cells = PcMemory + d.Address;
    p.Mono = d.Mono;
    p.CursorRow = d.CursorRow;
    p.CursorCol = d.CursorCol;
    p.CursorShape = d.CursorShape;
    return p;
}

bool IsBlank(uint8_t ch) { return ch == ' ' || ch == 0; }

// A cell as the mirror keeps it: character in the low byte, attribute above.
uint32_t CellValue(const uint8_t* cells, int col) {
    return uint32_t(cells[2 * col]) | (uint32_t(cells[2 * col + 1]) << 8);
}

void AppendGlyph(std::string& out, uint8_t ch) {
    if (M.Caps.Utf8) AppendUtf8(out, Cp437ToUnicode(ch)); else out += Cp437ToAscii(ch);
}

void MoveTo(std::string& out, int row, int col, int& tr, int& tc) {
    if (tr == row && tc >= 0 && tc < col) {
        out += "\033[";
        if (col - tc > 1) AppendNumber(out, col - tc);
        out += 'C';
    } else {
        out += "\033[";
        AppendNumber(out, row + 1);
        if (col > 0) {
            out += ';';
            AppendNumber(out, col + 1);
        }
        out += 'H';
    }
    tr = row;
    tc = col;
}

// What a refresh knows while it composes a frame: where the terminal's
// cursor is (-1 unknown), whether the cursor is hidden for drawing, the
// terminal's attribute (-1 unknown at each refresh) and the part of the page
// that fits on the terminal.
struct Frame {
    int Row = -1, Col = -1;
    bool Drawing = false;
    int Attr = -1;
    int Rows = 0, Cols = 0;
    bool ReachesRightEdge = false;
    const std::string* Sgr = nullptr;
};

// A resize, a continue after a stop or another page geometry: paint anew.
void TakeNotes(const ShownPage& p) {
    if (SignalsTakeWindowChange()) {
        MirrorQuerySize();
        M.Repaint = true;
    }
    if (SignalsTakeContinue()) {
        // While the program was stopped the shell and other programs drew
        // on the terminal, and the stop put its cursor back to its own.
        MirrorQuerySize();
        M.Repaint = true;
        M.CursorVisible = true;
        M.CursorStyle = 0;
    }
    if (p.Rows != M.Rows || p.Cols != M.Cols) {
        M.Rows = p.Rows;
        M.Cols = p.Cols;
        M.Repaint = true;
    }
}

void HideCursorForDrawing(std::string& out, Frame& f) {
    if (f.Drawing) return;
    f.Drawing = true;
    if (M.CursorVisible) out += M.HideCursor;
    M.CursorVisible = false;
}

void SetAttr(std::string& out, Frame& f, uint8_t attr) {
    if (f.Attr != attr) out += f.Sgr[attr];
    f.Attr = attr;
}

// A row that ends in blanks of one attribute from `c` on is erased in one
// go; false when it does not, or erasing is not worth it.
bool EraseToRowEnd(std::string& out, Frame& f, const ShownPage& p, int r, int c, uint32_t* shown) {
    const uint8_t* cells = p.Cells + r * p.Cols * 2;
    uint8_t attr = cells[2 * c + 1];
    if (!f.ReachesRightEdge || !M.Caps.BackColorErase || p.Mono || !IsBlank(cells[2 * c])) return false;
    int e = c;
    while (e < f.Cols && IsBlank(cells[2 * e]) && cells[2 * e + 1] == attr) ++e;
    if (e != f.Cols || f.Cols - c < 4) return false;
    if (f.Row != r || f.Col != c) MoveTo(out, r, c, f.Row, f.Col);
    SetAttr(out, f, attr);
    out += "\033[K";
    for (int k = c; k < f.Cols; ++k) shown[k] = CellValue(cells, k);
    return true;
}

// Brings the terminal's cursor to cell `c` of row `r`: a short gap of
// unchanged cells is cheaper to write again than to jump.
void ReachCell(std::string& out, Frame& f, const uint8_t* cells, int r, int c) {
    if (f.Row == r && f.Col >= 0 && f.Col < c && c - f.Col <= 4) {
        while (f.Col < c) {
            SetAttr(out, f, cells[2 * f.Col + 1]);
            AppendGlyph(out, cells[2 * f.Col]);
            ++f.Col;
        }
    } else if (f.Row != r || f.Col != c) {
        MoveTo(out, r, c, f.Row, f.Col);
    }
}

// Sends changed cell `c` of row `r`; true when that finished the row. Kept
// out of line so that the scan over unchanged cells stays tight.
[[gnu::noinline]] bool SendCell(std::string& out, Frame& f, const ShownPage& p, int r, int c, uint32_t* shown) {
    const uint8_t* cells = p.Cells + r * p.Cols * 2;
    HideCursorForDrawing(out, f);
    if (EraseToRowEnd(out, f, p, r, c, shown)) return true;
    ReachCell(out, f, cells, r, c);
    shown[c] = CellValue(cells, c);
    if (M.Caps.AutoMarginGlitch && r == M.TermRows - 1 && c == M.TermCols - 1) {
        // Writing there would scroll the whole terminal.
        f.Row = f.Col = -1;
        return false;
    }
    SetAttr(out, f, cells[2 * c + 1]);
    AppendGlyph(out, cells[2 * c]);
    ++f.Col;
    if (f.Col >= M.TermCols) f.Row = f.Col = -1;  // the terminal may or may not have wrapped
    return false;
}

// Sends the cells of row `r` that differ from what the terminal shows.
void DiffRow(std::string& out, Frame& f, const ShownPage& p, int r) {
    const uint8_t* cells = p.Cells + r * p.Cols * 2;
    uint32_t* shown = &M.Shown[size_t(r * p.Cols)];
    const int cols = f.Cols;
    for (int c = 0; c < cols; ++c)
        if (shown[c] != CellValue(cells, c) && SendCell(out, f, p, r, c, shown)) return;
}

// The cursor: the page's cursor position and visibility, and its shape.
// The terminal's own cursor style stays until the program changes the
// shape (the editor's insert mode); from then on a large cursor shows as
// a block and the usual one as an underline, as on the PC.
void PlaceCursor(std::string& out, Frame& f, const ShownPage& p) {
    int start = (p.CursorShape >> 8) & 0x1F, end = p.CursorShape & 0x1F;
    bool visible = (p.CursorShape & 0x2000) == 0 && p.CursorRow < f.Rows && p.CursorCol < f.Cols;
    int lines = p.CursorShape & 0x1F1F;
    if (M.FirstShape < 0) M.FirstShape = lines;
    if (lines != M.FirstShape) M.ShapeChanged = true;
    int style = M.ShapeChanged && M.Caps.CursorStyles ? (end - start >= 2 ? 2 : 4) : 0;
    if (!visible) {
        if (M.CursorVisible) out += M.HideCursor;
        M.CursorVisible = false;
        M.CursorRow = M.CursorCol = -1;
        return;
    }
    if (f.Drawing || p.CursorRow != M.CursorRow || p.CursorCol != M.CursorCol || !M.CursorVisible) {
        if (f.Row != p.CursorRow || f.Col != p.CursorCol) MoveTo(out, p.CursorRow, p.CursorCol, f.Row, f.Col);
    }
    if (style != M.CursorStyle) {
        out += style == 2 ? "\033[2 q" : style == 4 ? "\033[4 q" : M.DefaultCursor;
        M.CursorStyle = style;
    }
    if (!M.CursorVisible) out += M.ShowCursor;
    M.CursorVisible = true;
    M.CursorRow = p.CursorRow;
    M.CursorCol = p.CursorCol;
}

// In place of the screen on a terminal too small for it: the size it needs,
// word-wrapped to the terminal, once for each size of the terminal.
void ComposeSizeNotice(std::string& out, const ShownPage& p) {
    if (M.SizeNoticeShown && !M.Repaint) return;
    M.SizeNoticeShown = true;
    M.Repaint = false;
    std::string text = "The screen needs a terminal of at least " + std::to_string(p.Cols) + " x " +
                       std::to_string(p.Rows) + "; this one is " + std::to_string(M.TermCols) + " x " +
                       std::to_string(M.TermRows) + ". Make it larger.";
    out += "\033[0m\033[H\033[2J";
    if (M.CursorVisible) out += M.HideCursor;
    M.CursorVisible = false;
    M.CursorRow = M.CursorCol = -1;
    int row = 0;
    size_t at = 0;
    while (at < text.size() && row < M.TermRows) {
        size_t width = size_t(M.TermCols > 1 ? M.TermCols - 1 : 1);  // never the last column
        size_t end = std::min(text.size(), at + width);
        if (end < text.size()) {
            size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > at) end = blank;
        }
        out += "\033[";
        AppendNumber(out, row + 1);
        out += "H";
        out.append(text, at, end - at);
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
        ++row;
    }
}

// Appends to `out` what brings the terminal from what it shows to the page:
// a repaint when one is due, the changed cells row by row, then the cursor.
// `stopping`: the last frame, shown as far as it fits whatever the size.
void ComposeFrame(std::string& out, bool stopping) {
    ShownPage p = ReadShownPage();
    TakeNotes(p);
    if (M.ReadingKeys && !stopping && (M.TermRows < p.Rows || M.TermCols < p.Cols)) {
        ComposeSizeNotice(out, p);
        return;
    }
    if (M.SizeNoticeShown) {
        M.SizeNoticeShown = false;
        M.Repaint = true;
    }
    Frame f;
    if (M.Repaint) {
        M.Repaint = false;
        M.Shown.assign(size_t(p.Rows * p.Cols), UnknownCell);
        HideCursorForDrawing(out, f);
        out += "\033[0m\033[H\033[2J";
        f.Row = f.Col = 0;
    }
    f.Rows = p.Rows < M.TermRows ? p.Rows : M.TermRows;
    f.Cols = p.Cols < M.TermCols ? p.Cols : M.TermCols;
    f.ReachesRightEdge = f.Cols == M.TermCols;
    f.Sgr = M.Sgr[p.Mono ? 1 : 0];
    for (int r = 0; r < f.Rows; ++r) DiffRow(out, f, p, r);
    PlaceCursor(out, f, p);
}

}  // namespace

void MirrorBuildSgrTables() { BuildSgrTables(); }

void MirrorComposeFrame(std::string& out, bool stopping) { ComposeFrame(out, stopping); }

void MirrorComposeStop(std::string& out) {
    ComposeFrame(out, true);
    ShownPage p = ReadShownPage();
    // The prompt that follows goes where the program left the cursor.
    int rows = p.Rows < M.TermRows ? p.Rows : M.TermRows;
    int cols = p.Cols < M.TermCols ? p.Cols : M.TermCols;
    if (!M.CursorVisible && p.CursorRow < rows && p.CursorCol < cols) {
        int tr = -1, tc = -1;
        MoveTo(out, p.CursorRow, p.CursorCol, tr, tc);
    }
    out += "\033[0m";
    if (M.CursorStyle != 0) out += M.DefaultCursor;
    if (!M.CursorVisible) out += M.ShowCursor;
}
