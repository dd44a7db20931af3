// The terminal mirror. The displayed page of the emulated screen is compared
// with what was last sent and only the changed cells go out, in one write per
// refresh. Keys are read raw from the same terminal, which is put in raw
// mode only when the program first reads a key: a program that reads none
// leaves the terminal's modes alone, so Ctrl-C stops it and a kill that
// cannot be caught leaves a terminal that still echoes. Every way out of the
// program puts the terminal's modes back; a stop (Ctrl-Z) gives the
// terminal back too, and the continued program takes it again and repaints.
#include "platform/terminal/mirror.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset/cp437.h"
#include "platform/dos.h"
#include "platform/terminal/keys.h"
#include "platform/machine/memory.h"
#include "platform/machine/video.h"

// The low-level terminfo interface of ncurses; declared here rather than
// through <term.h>, whose capability macros (lines, columns, bell, ...) would
// clash with ordinary names.
extern "C" {
int setupterm(const char* term, int fd, int* errret);
char* tigetstr(const char* capname);
int tigetflag(const char* capname);
int tigetnum(const char* capname);
}

namespace {

constexpr uint32_t UnknownCell = 0xFFFFFFFFu;
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Mirror {
    int Fd = -1;
    bool OwnFd = false;
    bool Attached = false;      // keys can be read, modes are ours
    bool Drawing = false;       // the screen is mirrored
    bool HaveModes = false;
    bool Raw = false;           // the terminal is in our raw modes
    termios Saved{};
    TerminalCaps Caps;
    std::string HideCursor = "\033[?25l";
    std::string ShowCursor = "\033[?25h";
    std::string DefaultCursor;  // the terminal's own cursor style back
    bool BackspaceIsDel = true;
    std::vector<KeySequence> Keys;
    int TermRows = 25, TermCols = 80;
    int Rows = 0, Cols = 0;     // emulated screen last shown
    std::vector<uint32_t> Shown;
    bool Repaint = true;
    bool CursorVisible = true;  // as the terminal has it
    int FirstShape = -1;        // scan lines of the cursor when the program started
    bool ShapeChanged = false;  // the program has changed them since
    int CursorStyle = 0;        // 0 the terminal's own, 2 block, 4 underline
    int CursorRow = -1, CursorCol = -1;
    int64_t LastRefreshMs = -1000;
    std::string Out;
    unsigned char In[256] = {};
    int InLength = 0, InPos = 0;
    bool InEnded = false;
    std::string Sgr[2][256];    // [monochrome mode][attribute]
    bool ReadingKeys = false;   // the program reads keys (TerminalReadingKeys)
    bool SizeNoticeShown = false;
};

Mirror M;

volatile sig_atomic_t WindowChanged = 0;
volatile sig_atomic_t Continued = 0;  // the program went on after a stop: repaint
volatile sig_atomic_t SignalRaw = 0;  // the handlers' copy of Mirror::Raw
termios SignalRawModes{};
// What the signal handlers need, prepared before they can run.
int SignalFd = -1;
termios SignalModes{};
bool SignalHaveModes = false;
char ResetString[64];
size_t ResetLength = 0;

const int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int FatalSignalCount = int(sizeof FatalSignals / sizeof FatalSignals[0]);
struct sigaction OldActions[FatalSignalCount];
bool Installed[FatalSignalCount];
struct sigaction OldWinch;
bool WinchInstalled = false;
const int JobSignals[] = {SIGTSTP, SIGCONT};
constexpr int JobSignalCount = int(sizeof JobSignals / sizeof JobSignals[0]);
struct sigaction OldJobActions[JobSignalCount];
bool JobInstalled[JobSignalCount];
bool AtExitRegistered = false;
bool SignalsWithoutTerminal = false;

int64_t CoarseMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t PreciseMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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

void BuildResetString() {
    std::string s = "\033[0m";
    s += M.ShowCursor;
    s += M.DefaultCursor;
    if (s.size() >= sizeof ResetString) s.resize(sizeof ResetString - 1);
    memcpy(ResetString, s.data(), s.size());
    ResetLength = s.size();
}

void QueryTerminalSize() {
    winsize ws{};
    if (ioctl(M.Fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        M.TermRows = ws.ws_row;
        M.TermCols = ws.ws_col;
    } else {
        M.TermRows = M.Caps.Rows;
        M.TermCols = M.Caps.Cols;
    }
}

// Sends everything; a terminal that cannot take it any more is dropped.
void WriteAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(M.Fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{M.Fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            M.Drawing = false;
            return;
        }
    }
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
    if (WindowChanged) {
        WindowChanged = 0;
        QueryTerminalSize();
        M.Repaint = true;
    }
    if (Continued) {
        // While the program was stopped the shell and other programs drew
        // on the terminal, and the stop put its cursor back to its own.
        Continued = 0;
        QueryTerminalSize();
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
void ComposeFrame(std::string& out, bool stopping = false) {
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

void FatalSignalHandler(int sig) {
    DosFailureCleanup();  // the program's incomplete file, if any
    if (SignalFd >= 0) {
        ssize_t ignored = write(SignalFd, ResetString, ResetLength);
        (void)ignored;
        if (SignalHaveModes) tcsetattr(SignalFd, TCSANOW, &SignalModes);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void WindowChangeHandler(int) { WindowChanged = 1; }

// Takes the terminal again after a stop; the next refresh repaints.
void ResumeTerminal() {
    if (SignalFd >= 0 && SignalRaw) tcsetattr(SignalFd, TCSANOW, &SignalRawModes);
    Continued = 1;
}

// Ctrl-Z or kill -TSTP: the terminal gets its own modes and cursor back,
// the program stops as it would by default, and goes on where it was.
void StopHandler(int sig) {
    int savedErrno = errno;
    if (SignalFd >= 0) {
        ssize_t ignored = write(SignalFd, ResetString, ResetLength);
        (void)ignored;
        if (SignalRaw && SignalHaveModes) tcsetattr(SignalFd, TCSANOW, &SignalModes);
    }
    struct sigaction byDefault{}, mine{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(sig, &byDefault, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    raise(sig);                                // held back while the handler runs,
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // and stops the program here
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(sig, &mine, nullptr);
    ResumeTerminal();
    errno = savedErrno;
}

// Also after a stop that could not be caught (SIGSTOP, SIGTTOU).
void ContinueHandler(int) {
    int savedErrno = errno;
    ResumeTerminal();
    errno = savedErrno;
}

void InstallSignals() {
    SignalModes = M.Saved;
    SignalHaveModes = M.HaveModes;
    SignalFd = M.Fd;
    for (int i = 0; i < FatalSignalCount; ++i) {
        struct sigaction old{};
        Installed[i] = false;
        if (sigaction(FatalSignals[i], nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: stay ignored
        struct sigaction sa{};
        sa.sa_handler = FatalSignalHandler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (sigaction(FatalSignals[i], &sa, &OldActions[i]) == 0) Installed[i] = true;
    }
    struct sigaction sa{};
    sa.sa_handler = WindowChangeHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    WinchInstalled = sigaction(SIGWINCH, &sa, &OldWinch) == 0;
    for (int i = 0; i < JobSignalCount; ++i) {
        struct sigaction old{};
        JobInstalled[i] = false;
        if (sigaction(JobSignals[i], nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN) continue;  // no job control here: stay as we are
        struct sigaction job{};
        job.sa_handler = JobSignals[i] == SIGTSTP ? StopHandler : ContinueHandler;
        sigemptyset(&job.sa_mask);
        job.sa_flags = SA_RESTART;
        if (sigaction(JobSignals[i], &job, &OldJobActions[i]) == 0) JobInstalled[i] = true;
    }
}

void RemoveSignals() {
    SignalFd = -1;
    for (int i = 0; i < FatalSignalCount; ++i)
        if (Installed[i]) {
            sigaction(FatalSignals[i], &OldActions[i], nullptr);
            Installed[i] = false;
        }
    if (WinchInstalled) sigaction(SIGWINCH, &OldWinch, nullptr);
    WinchInstalled = false;
    for (int i = 0; i < JobSignalCount; ++i)
        if (JobInstalled[i]) {
            sigaction(JobSignals[i], &OldJobActions[i], nullptr);
            JobInstalled[i] = false;
        }
}

void SaveModes() { M.HaveModes = tcgetattr(M.Fd, &M.Saved) == 0; }

// Called when the program first reads a key.
void EnterRawModes() {
    if (M.Raw || !M.HaveModes) return;
    termios raw = M.Saved;
    // Raw keys, no echo, no signals from Ctrl-C or Ctrl-Z, no flow control;
    // output processing stays, so a stray line from elsewhere still starts
    // at the left margin.
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SignalRawModes = raw;
    if (tcsetattr(M.Fd, TCSANOW, &raw) != 0) return;
    M.Raw = true;
    SignalRaw = 1;
}

bool LocaleIsUtf8() {
    std::string saved;
    if (const char* now = setlocale(LC_CTYPE, nullptr)) saved = now;
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* set = nl_langinfo(CODESET);
        utf8 = set != nullptr && (strcmp(set, "UTF-8") == 0 || strcmp(set, "utf8") == 0);
    }
    setlocale(LC_CTYPE, saved.empty() ? "C" : saved.c_str());
    return utf8;
}

const char* Capability(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == 0) return nullptr;
    return s;
}

// Reads $TERM's terminfo entry. False: the terminal cannot show a screen.
bool ReadTerminfo() {
    // Without a description of the terminal nothing is known of how to place
    // its cursor: guessed sequences could fill a terminal with garbage.
    int err = 0;
    const char* term = DosHost.GetEnv("TERM");
    if (term == nullptr || *term == 0) return false;
    if (setupterm(nullptr, M.Fd, &err) != 0) return false;
    if (Capability("cup") == nullptr) return false;  // a dumb terminal
    int colors = tigetnum("colors");
    M.Caps.Colors = colors > 0 ? colors : 0;
    M.Caps.AutoMarginGlitch = tigetflag("am") == 1 && tigetflag("xenl") != 1;
    M.Caps.BackColorErase = tigetflag("bce") == 1;
    if (const char* s = Capability("civis")) M.HideCursor = s;
    if (const char* s = Capability("cnorm")) M.ShowCursor = s;
    const char* ss = Capability("Ss");
    const char* se = Capability("Se");
    if (ss != nullptr && se != nullptr && strstr(ss, "%p1%d q") != nullptr) {
        // Style 0 is the user's own choice of cursor in every terminal
        // that knows styles; Se is often a fixed style (a steady block).
        M.Caps.CursorStyles = true;
        M.DefaultCursor = "\033[0 q";
    }
    if (const char* kbs = Capability("kbs")) M.BackspaceIsDel = strcmp(kbs, "\b") != 0;
    static const struct {
        const char* Name;
        uint8_t Scan;
    } keys[] = {
        {"kcuu1", ScanUp}, {"kcud1", ScanDown}, {"kcub1", ScanLeft}, {"kcuf1", ScanRight},
        {"khome", ScanHome}, {"kend", ScanEnd}, {"kpp", ScanPgUp}, {"knp", ScanPgDn},
        {"kich1", ScanIns}, {"kdch1", ScanDel}, {"kLFT5", ScanCtrlLeft}, {"kRIT5", ScanCtrlRight},
        {"kHOM5", ScanCtrlHome}, {"kEND5", ScanCtrlEnd}, {"kPRV5", ScanCtrlPgUp}, {"kNXT5", ScanCtrlPgDn},
        {"kUP5", ScanCtrlUp}, {"kDN5", ScanCtrlDown}, {"kIC5", ScanCtrlIns}, {"kDC5", ScanCtrlDel},
        {"kUP3", ScanAltUp}, {"kDN3", ScanAltDown}, {"kLFT3", ScanAltLeft}, {"kRIT3", ScanAltRight},
        {"kHOM3", ScanAltHome}, {"kEND3", ScanAltEnd}, {"kPRV3", ScanAltPgUp}, {"kNXT3", ScanAltPgDn},
        {"kIC3", ScanAltIns}, {"kDC3", ScanAltDel}, {"kcbt", ScanShiftTab},
        {"kf11", ScanF11}, {"kf12", ScanF12},
        {"kf1", ScanF1}, {"kf2", ScanF1 + 1}, {"kf3", ScanF1 + 2}, {"kf4", ScanF1 + 3},
        {"kf5", ScanF1 + 4}, {"kf6", ScanF1 + 5}, {"kf7", ScanF1 + 6}, {"kf8", ScanF1 + 7},
        {"kf9", ScanF1 + 8}, {"kf10", ScanF10},
    };
    for (const auto& k : keys) {
        const char* s = Capability(k.Name);
        if (s != nullptr && s[0] == '\033' && s[1] != 0) M.Keys.push_back(KeySequence{s + 1, k.Scan});
    }
    return true;
}

void SendStopSequence() {
    if (!M.Drawing) return;
    std::string out;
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
    WriteAll(out);
}

void AtExitStop() { TerminalStop(); }

// The machine tells the mirror of written cells and of the bell.
void InstallDisplay() { PcInstallDisplay({TerminalVideoWritten, TerminalBell}); }

}  // namespace

void TerminalStart() {
    if (M.Attached) return;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A job in the background must neither stop on the terminal nor draw on
    // it. The signal handlers are there with or without a terminal: a
    // stopped program removes its incomplete file.
    if (fd >= 0 && (!isatty(fd) || tcgetpgrp(fd) != getpgrp())) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (!SignalsWithoutTerminal) InstallSignals();
        SignalsWithoutTerminal = true;
        return;
    }
    M = Mirror{};
    M.Fd = fd;
    M.OwnFd = true;
    InstallDisplay();
    M.Caps = TerminalCaps{};
    M.Caps.Utf8 = LocaleIsUtf8();
    bool canDraw = ReadTerminfo();
    SaveModes();
    QueryTerminalSize();
    BuildSgrTables();
    BuildResetString();
    M.Attached = true;
    M.Drawing = canDraw;
    InstallSignals();
    if (!AtExitRegistered) {
        AtExitRegistered = true;
        atexit(AtExitStop);
    }
}

void TerminalAttachForTests(int fd, const TerminalCaps& caps) {
    TerminalStop();
    M = Mirror{};
    M.Fd = fd;
    M.OwnFd = false;
    InstallDisplay();
    M.Caps = caps;
    if (caps.CursorStyles) M.DefaultCursor = "\033[0 q";
    if (isatty(fd)) SaveModes();
    QueryTerminalSize();
    BuildSgrTables();
    BuildResetString();
    M.Attached = true;
    M.Drawing = true;
}

void TerminalStop() {
    if (!M.Attached) return;
    SendStopSequence();
    RemoveSignals();
    SignalRaw = 0;
    if (M.Raw) tcsetattr(M.Fd, TCSADRAIN, &M.Saved);
    M.Raw = false;
    if (M.OwnFd) close(M.Fd);
    M.Attached = false;
    M.Drawing = false;
    M.Fd = -1;
}

bool TerminalActive() { return M.Drawing; }

void TerminalReadingKeys() { M.ReadingKeys = true; }

void TerminalRefresh() {
    if (!M.Drawing) return;
    M.LastRefreshMs = CoarseMs();
    M.Out.clear();
    ComposeFrame(M.Out);
    if (!M.Out.empty()) WriteAll(M.Out);
}

void TerminalVideoWritten() {
    if (!M.Drawing) return;
    if (CoarseMs() - M.LastRefreshMs >= 50) TerminalRefresh();
}

int TerminalReadByte(int timeoutMs) {
    if (!M.Attached || M.InEnded) return -1;
    if (M.InPos < M.InLength) return M.In[M.InPos++];
    EnterRawModes();
    int64_t deadline = timeoutMs < 0 ? 0 : PreciseMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            int64_t left = deadline - PreciseMs();
            wait = left > 0 ? int(left) : 0;
        }
        // A resize, or going on after a stop, repaints at once, also while
        // waiting for a key. The signals are held back until the wait
        // starts, so that one arriving just before it is not missed.
        sigset_t winch, old;
        sigemptyset(&winch);
        sigaddset(&winch, SIGWINCH);
        sigaddset(&winch, SIGCONT);
        sigprocmask(SIG_BLOCK, &winch, &old);
        if (WindowChanged || Continued) {
            sigprocmask(SIG_SETMASK, &old, nullptr);
            if (M.Drawing) {
                TerminalRefresh();  // which takes both notes
            } else {
                WindowChanged = 0;
                Continued = 0;
            }
            continue;
        }
        pollfd p{M.Fd, POLLIN, 0};
        timespec limit{wait / 1000, long(wait % 1000) * 1000000L};
        int r = ppoll(&p, 1, wait < 0 ? nullptr : &limit, &old);
        int pollError = errno;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (r < 0) {
            if (pollError != EINTR) {
                M.InEnded = true;
                return -1;
            }
            continue;
        }
        if (r == 0) return -1;
        ssize_t n = read(M.Fd, M.In, sizeof M.In);
        if (n > 0) {
            M.InLength = int(n);
            M.InPos = 1;
            return M.In[0];
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        M.InEnded = true;  // the terminal hung up
        return -1;
    }
}

void TerminalBell() {
    if (M.Drawing) WriteAll("\a");
}

bool TerminalKeysFromTerminal() { return M.Attached && DosHost.IsTerminal(0) == 1; }

void TerminalConfigureDecoder(KeyDecoder& decoder) {
    // ESCDELAY in milliseconds, as terminal programs follow it. The rest of
    // a sequence that has begun may be as late as its second byte.
    decoder.EscTimeoutMs = EscWaitFromEnvironment(DosHost.GetEnv("ESCDELAY"));
    decoder.SequenceTimeoutMs = std::max(decoder.EscTimeoutMs, DefaultEscWaitMs);
    decoder.Utf8 = M.Caps.Utf8;
    decoder.BackspaceIsDel = M.BackspaceIsDel;
    // The erase character the user set (stty erase) is Backspace as well.
    if (M.HaveModes && (M.Saved.c_cc[VERASE] == 8 || M.Saved.c_cc[VERASE] == 127))
        decoder.EraseByte = M.Saved.c_cc[VERASE];
    for (const KeySequence& k : M.Keys) KeyDecoderAddSequence(decoder, k.Bytes, k.Scan);
}

TerminalLineChars TerminalLineCharacters() {
    TerminalLineChars keys;
    if (!M.Attached || !M.HaveModes) return keys;
    auto get = [](cc_t c) { return c == _POSIX_VDISABLE ? -1 : int(c); };
    keys.Interrupt = get(M.Saved.c_cc[VINTR]);
    keys.EndOfInput = get(M.Saved.c_cc[VEOF]);
    keys.Suspend = get(M.Saved.c_cc[VSUSP]);
    keys.Kill = get(M.Saved.c_cc[VKILL]);
    return keys;
}

void TerminalInterrupt() { raise(SIGINT); }

void TerminalSuspend() {
    // Only a program on a terminal stops; elsewhere nobody could continue it.
    if (M.Attached) raise(SIGTSTP);
}
