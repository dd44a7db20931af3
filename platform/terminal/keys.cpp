// Terminal key sequences to DOS key codes.
#include "platform/terminal/keys.h"

#include "platform/charset/cp437.h"

namespace {

constexpr DecodedKey EndKey{true, false, 0, 0};
constexpr DecodedKey EscKey{false, false, 27, 0};
constexpr size_t MaxSequence = 40;  // longer runs are no key of ours

DecodedKey Plain(uint8_t code) { return DecodedKey{false, false, code, 0}; }
DecodedKey Extended(uint8_t scan) { return DecodedKey{false, true, 0, scan}; }

int NextByte(KeyDecoder& d, int timeoutMs) {
    if (d.Pending >= 0) {
        int b = d.Pending;
        d.Pending = -1;
        return b;
    }
    return d.Read(d.Context, timeoutMs);
}

const KeySequence* FindExact(const std::vector<KeySequence>& table, const std::string& seq) {
    for (const KeySequence& k : table)
        if (k.Bytes == seq) return &k;
    return nullptr;
}

bool IsProperPrefix(const std::vector<KeySequence>& table, const std::string& seq) {
    for (const KeySequence& k : table)
        if (k.Bytes.size() > seq.size() && k.Bytes.compare(0, seq.size(), seq) == 0) return true;
    return false;
}

// Scan codes of a key plain, with Shift, with Ctrl and with Alt, as the PC
// keyboard gives them; ScanNoCode where it gave none.
struct ModifiedKey {
    uint8_t Plain, Shift, Ctrl, Alt;
};

// Shift does not change the grey cursor keys.
constexpr ModifiedKey KeyUp{ScanUp, ScanUp, ScanCtrlUp, ScanAltUp};
constexpr ModifiedKey KeyDown{ScanDown, ScanDown, ScanCtrlDown, ScanAltDown};
constexpr ModifiedKey KeyLeft{ScanLeft, ScanLeft, ScanCtrlLeft, ScanAltLeft};
constexpr ModifiedKey KeyRight{ScanRight, ScanRight, ScanCtrlRight, ScanAltRight};
constexpr ModifiedKey KeyHome{ScanHome, ScanHome, ScanCtrlHome, ScanAltHome};
constexpr ModifiedKey KeyEnd{ScanEnd, ScanEnd, ScanCtrlEnd, ScanAltEnd};
constexpr ModifiedKey KeyPgUp{ScanPgUp, ScanPgUp, ScanCtrlPgUp, ScanAltPgUp};
constexpr ModifiedKey KeyPgDn{ScanPgDn, ScanPgDn, ScanCtrlPgDn, ScanAltPgDn};
constexpr ModifiedKey KeyIns{ScanIns, ScanIns, ScanCtrlIns, ScanAltIns};
constexpr ModifiedKey KeyDel{ScanDel, ScanDel, ScanCtrlDel, ScanAltDel};
constexpr ModifiedKey KeyBackTab{ScanShiftTab, ScanShiftTab, ScanNoCode, ScanNoCode};

// F1 to F12.
ModifiedKey FunctionKey(int n) {
    if (n == 11) return {ScanF11, ScanShiftF11, ScanCtrlF11, ScanAltF11};
    if (n == 12) return {ScanF12, ScanShiftF12, ScanCtrlF12, ScanAltF12};
    auto k = uint8_t(n - 1);
    return {uint8_t(ScanF1 + k), uint8_t(ScanShiftF1 + k), uint8_t(ScanCtrlF1 + k), uint8_t(ScanAltF1 + k)};
}

// A key by the final letter of Esc [ ... or Esc O ...
bool LetterKey(char final, ModifiedKey& key) {
    switch (final) {
    case 'A': key = KeyUp; return true;
    case 'B': key = KeyDown; return true;
    case 'C': key = KeyRight; return true;
    case 'D': key = KeyLeft; return true;
    case 'H': key = KeyHome; return true;
    case 'F': key = KeyEnd; return true;
    case 'P': case 'Q': case 'R': case 'S': key = FunctionKey(final - 'P' + 1); return true;
    case 'Z': key = KeyBackTab; return true;
    default: return false;
    }
}

// A key by the number of Esc [ n ~.
bool TildeKey(int n, ModifiedKey& key) {
    switch (n) {
    case 1: case 7: key = KeyHome; return true;
    case 2: key = KeyIns; return true;
    case 3: key = KeyDel; return true;
    case 4: case 8: key = KeyEnd; return true;
    case 5: key = KeyPgUp; return true;
    case 6: key = KeyPgDn; return true;
    case 11: case 12: case 13: case 14: case 15: key = FunctionKey(n - 10); return true;
    case 17: case 18: case 19: case 20: case 21: key = FunctionKey(n - 11); return true;
    case 23: case 24: key = FunctionKey(n - 12); return true;
    default: return false;
    }
}

// The key's code under an xterm modifier parameter m (1 + the bits 1 Shift,
// 2 Alt, 4 Ctrl, 8 Meta). Ctrl and Alt together, and Meta, had no code.
uint8_t WithModifier(const ModifiedKey& key, int m) {
    int bits = m < 1 ? 0 : m - 1;
    if (bits & 8) return ScanNoCode;
    bool ctrl = (bits & 4) != 0, alt = (bits & 2) != 0;
    if (ctrl && alt) return ScanNoCode;
    if (ctrl) return key.Ctrl;
    if (alt) return key.Alt;
    if (bits & 1) return key.Shift;
    return key.Plain;
}

// What a complete Esc [ ... or Esc O ... sequence (after the Esc) is.
enum class SequenceKind { Key, NotAKey };

// The xterm forms with parameters: Esc [ n ; m ~, Esc [ 1 ; m X, the older
// Esc [ m X, and Esc O m X. Any other sequence of a key's form is a key the
// PC had no code for; private forms (mouse reports) and paste marks are no
// keys at all.
SequenceKind ParameterKey(const std::string& seq, uint8_t& scan) {
    scan = ScanNoCode;
    char final = seq.back();
    std::string params = seq.substr(1, seq.size() - 2);
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return SequenceKind::NotAKey;
    int values[3] = {-1, -1, -1};
    int count = 0;
    int value = -1;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) return SequenceKind::Key;
        } else if (c == ';') {
            if (count == 2) return SequenceKind::Key;
            values[count++] = value;
            value = -1;
        } else {
            return SequenceKind::Key;  // intermediate bytes: no key of the PC
        }
    }
    values[count++] = value;
    ModifiedKey key{};
    int modifier = 1;
    if (final == '~') {
        if (values[0] == 200 || values[0] == 201) return SequenceKind::NotAKey;  // paste marks
        if (count > 2 || !TildeKey(values[0], key)) return SequenceKind::Key;
        if (count == 2) modifier = values[1];
    } else {
        if (!LetterKey(final, key)) return SequenceKind::Key;
        if (count > 2) return SequenceKind::Key;
        if (seq[0] == 'O' || count == 1) {
            // Esc O m X and the older Esc [ m X: the modifier comes alone.
            if (count > 1) return SequenceKind::Key;
            if (values[0] >= 0) modifier = values[0];
        } else {
            if (values[0] > 1) return SequenceKind::Key;
            modifier = values[1];
        }
    }
    scan = WithModifier(key, modifier);
    return SequenceKind::Key;
}

bool IsFinal(int b) { return b >= 0x40 && b <= 0x7E; }

// DOS's scan codes for Alt with a character (an upper-case letter and the
// shifted punctuation of the US layout count as their key); 0 for none.
uint8_t AltScan(int ch) {
    static const uint8_t letters[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
    };
    static const struct {
        char Unshifted, Shifted;
        uint8_t Scan;
    } others[] = {
        {'1', '!', 120}, {'2', '@', 121}, {'3', '#', 122}, {'4', '$', 123}, {'5', '%', 124},
        {'6', '^', 125}, {'7', '&', 126}, {'8', '*', 127}, {'9', '(', 128}, {'0', ')', 129},
        {'-', '_', 130}, {'=', '+', 131}, {'[', '{', 26},  {']', '}', 27},  {';', ':', 39},
        {'\'', '"', 40}, {'`', '~', 41},  {'\\', '|', 43}, {',', '<', 51},  {'.', '>', 52},
        {'/', '?', 53},
    };
    if (ch >= 'a' && ch <= 'z') return letters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
    for (const auto& o : others)
        if (ch == o.Unshifted || ch == o.Shifted) return o.Scan;
    return 0;
}

// The rest of a UTF-8 character whose first byte is lead.
bool DecodeUtf8(KeyDecoder& d, int lead, DecodedKey& out) {
    int more;
    uint32_t cp;
    if ((lead & 0xE0) == 0xC0) { more = 1; cp = uint32_t(lead & 0x1F); }
    else if ((lead & 0xF0) == 0xE0) { more = 2; cp = uint32_t(lead & 0x0F); }
    else if ((lead & 0xF8) == 0xF0) { more = 3; cp = uint32_t(lead & 0x07); }
    else return false;  // a stray continuation byte
    for (int i = 0; i < more; ++i) {
        int b = NextByte(d, d.SequenceTimeoutMs);
        if (b < 0) return false;
        if ((b & 0xC0) != 0x80) {
            d.Pending = b;
            return false;
        }
        cp = (cp << 6) | uint32_t(b & 0x3F);
    }
    int code = UnicodeToCp437(cp);
    if (code < 128) return false;  // only the upper half is typed this way
    out = Plain(uint8_t(code));
    return true;
}

// Alt with a key that sends a control byte: the PC had codes for Alt with
// Backspace, Tab and Enter, none for Ctrl and Alt with a letter.
uint8_t AltControlScan(const KeyDecoder& d, int b) {
    if (b == 8 || b == 127) {
        bool backspace = b == d.EraseByte || (d.BackspaceIsDel ? b == 127 : b == 8);
        return backspace ? ScanAltBackspace : ScanNoCode;
    }
    if (b == 9) return ScanAltTab;
    if (b == 13) return ScanAltEnter;
    return ScanNoCode;
}

// What a sequence that no key's sequence begins with stands for, `b` its
// last byte: -1 read on (a CSI or SS3 sequence before its final byte), 0 no
// key (swallowed), 1 the key in `out`.
int UnknownSequence(KeyDecoder& d, const std::string& seq, int b, DecodedKey& out) {
    if (seq[0] == '[' || seq[0] == 'O') {
        if (seq.size() < 2 || !IsFinal(uint8_t(seq.back()))) return -1;
        uint8_t scan = ScanNoCode;
        if (ParameterKey(seq, scan) == SequenceKind::NotAKey) return 0;
        out = Extended(scan);
        return 1;
    }
    if (seq.size() == 1 && b >= 0x20 && b < 0x7F && d.EscIsAlt) {
        // Esc and a character together: the terminal's form of Alt
        // and that key, which DOS gives as 0 and the Alt scan code
        // (Alt+Space gave a plain blank).
        out = b == ' ' ? Plain(' ') : Extended(AltScan(b));
        return 1;
    }
    // In a key script an Esc is the Esc key, whatever follows.
    d.Pending = b;
    out = EscKey;
    return 1;
}

// The next byte of a sequence `length` bytes long so far; false when the
// sequence is dropped.
bool NextSequenceByte(KeyDecoder& d, size_t length, int& b) {
    b = NextByte(d, d.SequenceTimeoutMs);
    if (b < 0) return false;  // a sequence cut short is dropped
    if (b < 0x20) {
        // A control byte cannot be part of a sequence: it is a key of its own.
        d.Pending = b;
        return false;
    }
    if (length >= MaxSequence) {
        // Far too long: swallow up to its final byte.
        while (!IsFinal(b)) {
            b = NextByte(d, d.SequenceTimeoutMs);
            if (b < 0) return false;
        }
        return false;
    }
    return true;
}

// After an Esc: a lone Esc, a key, or nothing (the sequence is swallowed).
bool DecodeEscape(KeyDecoder& d, DecodedKey& out) {
    int b = NextByte(d, d.EscTimeoutMs);
    if (b < 0) {
        out = EscKey;
        return true;
    }
    if (b == 27) {
        // Esc pressed twice, however quickly: this one is a key, the next
        // begins afresh (a lone Esc, or Esc and the key whose sequence
        // follows). A double Esc is far more common than Alt+Esc.
        d.Pending = b;
        out = EscKey;
        return true;
    }
    if (d.EscIsAlt) {
        // Within the wait, Esc and another control byte or a character are
        // one key: never an Esc that leaves a form or the program by surprise.
        if (b < 0x20 || b == 0x7F) {
            out = Extended(AltControlScan(d, b));
            return true;
        }
        if (b >= 0x80) {
            // Alt with a character beyond ASCII: the PC had no code for it.
            DecodedKey ignored{};
            if (d.Utf8) DecodeUtf8(d, b, ignored);
            out = Extended(ScanNoCode);
            return true;
        }
    }
    std::string seq(1, char(b));
    const std::vector<KeySequence>& common = CommonKeySequences();
    for (;;) {
        const KeySequence* k = FindExact(d.Sequences, seq);
        if (k == nullptr) k = FindExact(common, seq);
        if (k != nullptr) {
            out = Extended(k->Scan);
            return true;
        }
        bool prefix = IsProperPrefix(d.Sequences, seq) || IsProperPrefix(common, seq);
        if (!prefix) {
            int known = UnknownSequence(d, seq, b, out);
            if (known >= 0) return known == 1;
        }
        if (!NextSequenceByte(d, seq.size(), b)) return false;
        seq += char(b);
    }
}

}  // namespace

const std::vector<KeySequence>& CommonKeySequences() {
    static const std::vector<KeySequence> table = {
        {"[A", ScanUp},       {"OA", ScanUp},       {"[B", ScanDown},     {"OB", ScanDown},
        {"[C", ScanRight},    {"OC", ScanRight},    {"[D", ScanLeft},     {"OD", ScanLeft},
        {"[H", ScanHome},     {"OH", ScanHome},     {"[1~", ScanHome},    {"[7~", ScanHome},
        {"[F", ScanEnd},      {"OF", ScanEnd},      {"[4~", ScanEnd},     {"[8~", ScanEnd},
        {"[5~", ScanPgUp},    {"[6~", ScanPgDn},    {"[2~", ScanIns},     {"[3~", ScanDel},
        {"[1;5D", ScanCtrlLeft}, {"[1;5C", ScanCtrlRight},
        // rxvt: Ctrl with the cursor keys, "^" for Ctrl and "$" for Shift
        {"Oa", ScanCtrlUp},      {"Ob", ScanCtrlDown},   {"Od", ScanCtrlLeft},  {"Oc", ScanCtrlRight},
        {"[a", ScanUp},          {"[b", ScanDown},       {"[d", ScanLeft},      {"[c", ScanRight},
        {"[7^", ScanCtrlHome},   {"[8^", ScanCtrlEnd},   {"[5^", ScanCtrlPgUp}, {"[6^", ScanCtrlPgDn},
        {"[2^", ScanCtrlIns},    {"[3^", ScanCtrlDel},
        {"[7$", ScanHome},       {"[8$", ScanEnd},       {"[5$", ScanPgUp},     {"[6$", ScanPgDn},
        {"[2$", ScanIns},        {"[3$", ScanDel},
        {"[[A", ScanF1}, {"[[B", uint8_t(ScanF1 + 1)}, {"[[C", uint8_t(ScanF1 + 2)},  // Linux console
        {"[[D", uint8_t(ScanF1 + 3)}, {"[[E", uint8_t(ScanF1 + 4)},
    };
    return table;
}

int EscWaitFromEnvironment(const char* value) {
    if (value == nullptr || *value == 0) return DefaultEscWaitMs;
    int ms = 0;
    for (const char* p = value; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return DefaultEscWaitMs;
        ms = ms * 10 + (*p - '0');
        if (ms > 60000) ms = 60000;  // a minute is as long as anyone means
    }
    return ms;
}

void KeyDecoderInit(KeyDecoder& decoder, KeyByteReader read, void* context) {
    decoder = KeyDecoder{};
    decoder.Read = read;
    decoder.Context = context;
}

void KeyDecoderAddSequence(KeyDecoder& decoder, std::string_view bytesAfterEsc, uint8_t scan) {
    if (bytesAfterEsc.empty()) return;
    for (KeySequence& k : decoder.Sequences)
        if (k.Bytes == bytesAfterEsc) {
            k.Scan = scan;
            return;
        }
    decoder.Sequences.push_back(KeySequence{std::string(bytesAfterEsc), scan});
}

DecodedKey DecodeKey(KeyDecoder& d) {
    for (;;) {
        int b = NextByte(d, -1);
        if (b == KeyNoByte) continue;  // a source that waits must not say so, but be safe
        if (b < 0) return EndKey;
        bool afterCr = d.LastWasCr;
        d.LastWasCr = b == 13;
        if (b == 27) {
            DecodedKey key{};
            if (DecodeEscape(d, key)) return key;
            continue;
        }
        if (b == 10 && d.LineFeedIsEnter) {
            if (afterCr) continue;  // CR LF is one Enter
            return Plain(13);
        }
        if (b == 8 || b == 127) {
            // DOS: Backspace 8, Ctrl+Backspace 127, whatever the terminal
            // sends; the terminal's erase character is Backspace in any case.
            bool plain = b == d.EraseByte || (d.BackspaceIsDel ? b == 127 : b == 8);
            return Plain(plain ? 8 : 127);
        }
        if (b >= 0x80 && d.Utf8) {
            DecodedKey key{};
            if (DecodeUtf8(d, b, key)) return key;
            continue;
        }
        return Plain(uint8_t(b));
    }
}

bool KeyDecoderByteWaiting(KeyDecoder& d) {
    if (d.Pending >= 0) return true;
    int b = d.Read(d.Context, 0);
    if (b < 0) return false;
    d.Pending = b;
    return true;
}
