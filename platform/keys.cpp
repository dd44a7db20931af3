// Terminal key sequences to DOS key codes.
#include "platform/keys.h"

#include "platform/terminal.h"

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

// Scan codes of a key plain (or with Shift, which DOS ignores here) and with Ctrl.
struct ModifiedKey {
    uint8_t Plain, Ctrl;
};

// A key by the final letter of Esc [ ... or Esc O ...
bool LetterKey(char final, ModifiedKey& key) {
    switch (final) {
    case 'A': key = {ScanUp, 0}; return true;
    case 'B': key = {ScanDown, 0}; return true;
    case 'C': key = {ScanRight, ScanCtrlRight}; return true;
    case 'D': key = {ScanLeft, ScanCtrlLeft}; return true;
    case 'H': key = {ScanHome, ScanCtrlHome}; return true;
    case 'F': key = {ScanEnd, ScanCtrlEnd}; return true;
    case 'P': key = {ScanF1, 0}; return true;
    case 'Q': key = {uint8_t(ScanF1 + 1), 0}; return true;
    case 'R': key = {uint8_t(ScanF1 + 2), 0}; return true;
    case 'S': key = {uint8_t(ScanF1 + 3), 0}; return true;
    default: return false;
    }
}

// A key by the number of Esc [ n ~.
bool TildeKey(int n, ModifiedKey& key) {
    switch (n) {
    case 1: case 7: key = {ScanHome, ScanCtrlHome}; return true;
    case 2: key = {ScanIns, 0}; return true;
    case 3: key = {ScanDel, 0}; return true;
    case 4: case 8: key = {ScanEnd, ScanCtrlEnd}; return true;
    case 5: key = {ScanPgUp, ScanCtrlPgUp}; return true;
    case 6: key = {ScanPgDn, ScanCtrlPgDn}; return true;
    case 11: case 12: case 13: case 14: case 15:
        key = {uint8_t(ScanF1 + n - 11), 0}; return true;
    case 17: case 18: case 19: case 20: case 21:
        key = {uint8_t(ScanF1 + 5 + n - 17), 0}; return true;
    default: return false;
    }
}

// The xterm forms with parameters: Esc [ n ; m ~, Esc [ 1 ; m X, Esc O m X.
// m is 1 + modifier bits (1 Shift, 4 Ctrl). False: no key of ours.
bool ParameterKey(const std::string& seq, uint8_t& scan) {
    char final = seq.back();
    std::string params = seq.substr(1, seq.size() - 2);
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return false;  // private forms
    int values[3] = {-1, -1, -1};
    int count = 0;
    int value = -1;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) return false;
        } else if (c == ';') {
            if (count == 2) return false;
            values[count++] = value;
            value = -1;
        } else {
            return false;
        }
    }
    values[count++] = value;
    ModifiedKey key{};
    int modifier = 1;
    if (final == '~') {
        if (count > 2 || !TildeKey(values[0], key)) return false;
        if (count == 2) modifier = values[1];
    } else {
        if (!LetterKey(final, key)) return false;
        if (seq[0] == 'O') {
            // Esc O m X: some terminals put the modifier straight after the O.
            if (count > 1) return false;
            if (values[0] >= 0) modifier = values[0];
        } else {
            if (count > 2 || (values[0] > 1)) return false;
            if (count == 2) modifier = values[1];
        }
    }
    if (modifier < 0) modifier = 1;
    int bits = modifier - 1;
    if (bits == 0 || bits == 1) {  // none, or Shift
        scan = key.Plain;
        return true;
    }
    if ((bits == 4 || bits == 5) && key.Ctrl != 0) {  // Ctrl, or Ctrl+Shift
        scan = key.Ctrl;
        return true;
    }
    return false;
}

bool IsFinal(int b) { return b >= 0x40 && b <= 0x7E; }

// DOS's scan codes for Alt with a letter, a digit, "-" or "="; 0 for none.
uint8_t AltScan(int ch) {
    static const uint8_t letters[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
    };
    if (ch >= 'a' && ch <= 'z') return letters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
    if (ch >= '1' && ch <= '9') return uint8_t(120 + ch - '1');
    if (ch == '0') return 129;
    if (ch == '-') return 130;
    if (ch == '=') return 131;
    return 0;
}

// After an Esc: a lone Esc, a key, or nothing (the sequence is swallowed).
bool DecodeEscape(KeyDecoder& d, DecodedKey& out) {
    int b = NextByte(d, d.EscTimeoutMs);
    if (b < 0) {
        out = EscKey;
        return true;
    }
    if (b == 27) {
        // Esc pressed twice: this one is a key, the next starts afresh.
        d.Pending = b;
        out = EscKey;
        return true;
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
            if (seq[0] == '[' || seq[0] == 'O') {
                if (seq.size() >= 2 && IsFinal(uint8_t(seq.back()))) {
                    uint8_t scan = 0;
                    if (!ParameterKey(seq, scan)) return false;
                    out = Extended(scan);
                    return true;
                }
            } else if (seq.size() == 1 && b >= 0x20 && b < 0x7F && d.EscIsAlt) {
                // Esc and a character together: the terminal's form of Alt
                // and that key, which DOS gives as 0 and the Alt scan code.
                uint8_t scan = AltScan(b);
                if (scan == 0) return false;
                out = Extended(scan);
                return true;
            } else {
                // Esc followed quickly by a control key, or by anything in a
                // key script: both are keys.
                d.Pending = b;
                out = EscKey;
                return true;
            }
        }
        b = NextByte(d, d.SequenceTimeoutMs);
        if (b < 0) return false;  // a sequence cut short is dropped
        if (b < 0x20) {
            // A control byte cannot be part of a sequence: it is a key of its own.
            d.Pending = b;
            return false;
        }
        if (seq.size() >= MaxSequence) {
            // Far too long: swallow up to its final byte.
            while (!IsFinal(b)) {
                b = NextByte(d, d.SequenceTimeoutMs);
                if (b < 0) return false;
            }
            return false;
        }
        seq += char(b);
    }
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

}  // namespace

const std::vector<KeySequence>& CommonKeySequences() {
    static const std::vector<KeySequence> table = {
        {"[A", ScanUp},       {"OA", ScanUp},       {"[B", ScanDown},     {"OB", ScanDown},
        {"[C", ScanRight},    {"OC", ScanRight},    {"[D", ScanLeft},     {"OD", ScanLeft},
        {"[H", ScanHome},     {"OH", ScanHome},     {"[1~", ScanHome},    {"[7~", ScanHome},
        {"[F", ScanEnd},      {"OF", ScanEnd},      {"[4~", ScanEnd},     {"[8~", ScanEnd},
        {"[5~", ScanPgUp},    {"[6~", ScanPgDn},    {"[2~", ScanIns},     {"[3~", ScanDel},
        {"[1;5D", ScanCtrlLeft}, {"[1;5C", ScanCtrlRight},
        {"Od", ScanCtrlLeft},    {"Oc", ScanCtrlRight},  // rxvt
        {"[[A", ScanF1}, {"[[B", uint8_t(ScanF1 + 1)}, {"[[C", uint8_t(ScanF1 + 2)},  // Linux console
        {"[[D", uint8_t(ScanF1 + 3)}, {"[[E", uint8_t(ScanF1 + 4)},
    };
    return table;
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
            // DOS: Backspace 8, Ctrl+Backspace 127, whatever the terminal sends.
            bool plain = d.BackspaceIsDel ? b == 127 : b == 8;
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
