// Keys are read raw from the mirror's terminal, which is put in raw mode only
// when the program first reads a key: a program that reads none leaves the
// terminal's modes alone, so Ctrl-C stops it and a kill that cannot be
// caught leaves a terminal that still echoes.
#include "platform/terminal/input.h"

#include <algorithm>
#include <cerrno>

#include "platform/host/host.h"
#include "platform/terminal/mirror.h"
#include "platform/terminal/mirror_state.h"
#include "platform/terminal/signals.h"

namespace {

Mirror& M = TerminalMirror;

// A resize, or going on after a stop, repaints at once, also while waiting
// for a key. The signals are held back until the wait starts, so that one
// arriving just before it is not missed. 1: input is there, 0: none came in
// time, -1: noted and repainted (wait again), -2: the terminal is gone.
int WaitForInput(int wait) {
    uint64_t old = 0;
    DosHost.SignalMask(SignalsBlock, SignalBit(SIGWINCH) | SignalBit(SIGCONT), &old);
    if (SignalsNoted()) {
        DosHost.SignalMask(SignalsSetMask, old, nullptr);
        if (M.Drawing) {
            TerminalRefresh();  // which takes both notes
        } else {
            SignalsTakeWindowChange();
            SignalsTakeContinue();
        }
        return -1;
    }
    int r = DosHost.PollInputMasked(M.Fd, wait, old);
    int pollError = errno;
    DosHost.SignalMask(SignalsSetMask, old, nullptr);
    if (r < 0) return pollError != EINTR ? -2 : -1;
    return r == 0 ? 0 : 1;
}

}  // namespace

void MirrorEnterRawModes() {
    if (M.Raw || !M.HaveModes) return;
    if (!SignalsEnterRaw(M.Fd, M.Saved)) return;
    M.Raw = true;
}

int TerminalReadByte(int timeoutMs) {
    if (!M.Attached || M.InEnded) return -1;
    if (M.InPos < M.InLength) return M.In[M.InPos++];
    MirrorEnterRawModes();
    int64_t deadline = timeoutMs < 0 ? 0 : DosHost.MonotonicMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            int64_t left = deadline - DosHost.MonotonicMs();
            wait = left > 0 ? int(left) : 0;
        }
        int ready = WaitForInput(wait);
        if (ready == -1) continue;
        if (ready == -2) {
            M.InEnded = true;
            return -1;
        }
        if (ready == 0) return -1;
        int64_t n = DosHost.Read(M.Fd, M.In, sizeof M.In);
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

bool TerminalKeysFromTerminal() { return M.Attached && DosHost.IsTerminal(0) == 1; }

void TerminalConfigureDecoder(KeyDecoder& decoder) {
    // ESCDELAY in milliseconds, as terminal programs follow it. The rest of
    // a sequence that has begun may be as late as its second byte.
    decoder.EscTimeoutMs = EscWaitFromEnvironment(DosHost.GetEnv("ESCDELAY"));
    decoder.SequenceTimeoutMs = std::max(decoder.EscTimeoutMs, DefaultEscWaitMs);
    decoder.Utf8 = M.Caps.Utf8;
    decoder.BackspaceIsDel = M.BackspaceIsDel;
    // The erase character the user set (stty erase) is Backspace as well.
    if (M.HaveModes && (M.Saved.Erase == 8 || M.Saved.Erase == 127)) decoder.EraseByte = M.Saved.Erase;
    for (const KeySequence& k : M.Keys) KeyDecoderAddSequence(decoder, k.Bytes, k.Scan);
}

TerminalLineChars TerminalLineCharacters() {
    TerminalLineChars keys;
    if (!M.Attached || !M.HaveModes) return keys;
    keys.Interrupt = M.Saved.Interrupt;
    keys.EndOfInput = M.Saved.EndOfInput;
    keys.Suspend = M.Saved.Suspend;
    keys.Kill = M.Saved.Kill;
    return keys;
}
