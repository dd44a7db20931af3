// The terminal's terminfo entry read into the mirror's capabilities: the
// sequences it sends for colours, margins and the cursor, and the key
// sequences its keys send (after their Esc), each under its terminfo name.
#include "platform/terminal/terminfo.h"

#include <cstring>

#include "platform/host/host.h"
#include "platform/terminal/mirror_state.h"

namespace {

Mirror& M = TerminalMirror;

const char* Capability(const char* name) {
    const char* s = DosHost.TermString(name);
    if (s == nullptr || *s == 0) return nullptr;
    return s;
}

// The key sequences terminfo names, after their Esc.
void ReadKeySequences() {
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
}

}  // namespace

bool TerminfoRead() {
    // Without a description of the terminal nothing is known of how to place
    // its cursor: guessed sequences could fill a terminal with garbage.
    const char* term = DosHost.GetEnv("TERM");
    if (term == nullptr || *term == 0) return false;
    if (DosHost.TermSetup(M.Fd) != 0) return false;
    if (Capability("cup") == nullptr) return false;  // a dumb terminal
    int colors = DosHost.TermNumber("colors");
    M.Caps.Colors = colors > 0 ? colors : 0;
    M.Caps.AutoMarginGlitch = DosHost.TermFlag("am") == 1 && DosHost.TermFlag("xenl") != 1;
    M.Caps.BackColorErase = DosHost.TermFlag("bce") == 1;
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
    ReadKeySequences();
    return true;
}
