// The key decoder over a scripted byte source with a simulated clock: each
// byte arrives a given number of milliseconds after the one before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/keys.h"

namespace {

struct ScriptByte {
    int GapMs;  // time after the previous byte
    int Byte;
};

struct Script {
    std::vector<ScriptByte> Bytes;
    size_t Next = 0;
    int WaitedMs = 0;  // into the gap before Bytes[Next]
};

int ScriptRead(void* context, int timeoutMs) {
    auto& s = *static_cast<Script*>(context);
    if (s.Next >= s.Bytes.size()) return timeoutMs < 0 ? KeyEndOfInput : KeyNoByte;
    int left = s.Bytes[s.Next].GapMs - s.WaitedMs;
    if (timeoutMs >= 0 && left > timeoutMs) {
        s.WaitedMs += timeoutMs;
        return KeyNoByte;
    }
    s.WaitedMs = 0;
    return s.Bytes[s.Next++].Byte;
}

// Bytes sent together (no gap), with "|" standing for a pause of `pauseMs`.
Script Burst(const std::string& bytes, int pauseMs = 0) {
    Script s;
    int gap = 0;
    for (char c : bytes) {
        if (c == '|' && pauseMs > 0) {
            gap += pauseMs;
            continue;
        }
        s.Bytes.push_back({gap, static_cast<unsigned char>(c)});
        gap = 0;
    }
    return s;
}

// Every key until the input ends, as ConsoleReadKey would hand them out.
std::string DecodeAll(Script& s, KeyDecoder& d) {
    d.Read = ScriptRead;
    d.Context = &s;
    std::string codes;
    for (int guard = 0; guard < 100; ++guard) {
        DecodedKey k = DecodeKey(d);
        if (k.End) return codes;
        if (k.Extended) {
            codes += '\0';
            codes += char(k.Scan);
        } else {
            codes += char(k.Code);
        }
    }
    ADD_FAILURE() << "decoder never reached the end";
    return codes;
}

std::string Decode(const std::string& bytes, int pauseMs = 0) {
    Script s = Burst(bytes, pauseMs);
    KeyDecoder d;
    KeyDecoderInit(d, ScriptRead, &s);
    return DecodeAll(s, d);
}

std::string Ext(uint8_t scan) { return std::string(1, '\0') + char(scan); }

struct Case {
    const char* Name;
    std::string Bytes;
    std::string Codes;
};

TEST(KeyDecoder, XtermSequencesGiveDosScanCodes) {
    const Case cases[] = {
        {"Up CSI", "\x1b[A", Ext(72)},      {"Up SS3", "\x1bOA", Ext(72)},
        {"Down CSI", "\x1b[B", Ext(80)},    {"Down SS3", "\x1bOB", Ext(80)},
        {"Right CSI", "\x1b[C", Ext(77)},   {"Right SS3", "\x1bOC", Ext(77)},
        {"Left CSI", "\x1b[D", Ext(75)},    {"Left SS3", "\x1bOD", Ext(75)},
        {"Home CSI H", "\x1b[H", Ext(71)},  {"Home SS3", "\x1bOH", Ext(71)},
        {"Home 1~", "\x1b[1~", Ext(71)},    {"End CSI F", "\x1b[F", Ext(79)},
        {"End SS3", "\x1bOF", Ext(79)},     {"End 4~", "\x1b[4~", Ext(79)},
        {"PgUp", "\x1b[5~", Ext(73)},       {"PgDn", "\x1b[6~", Ext(81)},
        {"Ins", "\x1b[2~", Ext(82)},        {"Del", "\x1b[3~", Ext(83)},
        {"Ctrl+Left", "\x1b[1;5D", Ext(115)}, {"Ctrl+Right", "\x1b[1;5C", Ext(116)},
        {"Shift+Up reads as Up", "\x1b[1;2A", Ext(72)},
        {"Ctrl+Left, SS3 form", "\x1bO5D", Ext(115)},
        {"Ctrl+PgUp", "\x1b[5;5~", Ext(132)},
        {"F1", "\x1bOP", Ext(59)},          {"F10", "\x1b[21~", Ext(68)},
        {"Enter", "\r", "\r"},              {"Ctrl-C is a key", "\x03", "\x03"},
        {"Ctrl+Enter", "\n", "\n"},         {"Tab", "\t", "\t"},
        {"keys in a row", "a\x1b[Ab\x1b[6~", "a" + Ext(72) + "b" + Ext(81)},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.Bytes), c.Codes) << c.Name;
}

constexpr int Wait = DefaultEscWaitMs;

TEST(KeyDecoder, EscAloneAndEscFollowedByKeys) {
    const std::string none = Ext(0);
    const Case cases[] = {
        {"lone Esc at the end", "\x1b", "\x1b"},
        {"Esc, a pause, then a", "\x1b|a", "\x1b" "a"},
        {"Esc, a pause, then [A is Esc [ A", "\x1b|[A", "\x1b[A"},
        {"Esc, a pause, then Enter", "\x1b|\r", "\x1b\r"},
        {"Esc, a pause, Esc", "\x1b|\x1b", "\x1b\x1b"},
        {"Esc, a pause, then Up", "\x1b|\x1b[A", "\x1b" + Ext(72)},
        {"Esc and x together are Alt+X", "\x1bx", Ext(45)},
        {"Alt+1 and Alt+Q", "\x1b" "1\x1bQ", Ext(120) + Ext(16)},
        {"Alt with punctuation, shifted or not", "\x1b;\x1b:\x1b/", Ext(39) + Ext(39) + Ext(53)},
        {"Alt+Space is a blank", "\x1b a", " a"},
        // Esc and a control byte together: one key, never Esc and that key.
        {"Alt+Backspace (DEL)", "\x1b\x7f", Ext(14)},
        {"Esc and Ctrl-H: Alt+Ctrl+Backspace had no code", "\x1b\b", none},
        {"Alt+Tab", "\x1b\t", Ext(165)},
        {"Alt+Enter", "\x1b\r", Ext(28)},
        {"Ctrl+Alt+letter had no code", "\x1b\x01\x1b\x03", none + none},
        // A second Esc always begins a new key.
        {"Esc twice is two Esc presses", "\x1b\x1b", "\x1b\x1b"},
        {"Esc twice, then a key", "\x1b\x1b|a", "\x1b\x1b" "a"},
        {"Esc, then a key's sequence: Esc and that key", "\x1b\x1b[A\x1b\x1b[6~", "\x1b" + Ext(72) + "\x1b" + Ext(81)},
        {"Esc, then a modified key", "\x1b\x1b[1;5A", "\x1b" + Ext(141)},
        {"Esc three times", "\x1b\x1b\x1b", "\x1b\x1b\x1b"},
        {"Alt with a byte beyond ASCII had no code", "\x1b\xe9x", none + "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.Bytes, Wait + 1), c.Codes) << c.Name;
}

// Every key that begins with Esc, its bytes split at every place with a
// pause just within the wait (a slow link), is still that key; the same
// split with a pause past the wait gives a lone Esc only when the pause
// came right after the Esc.
TEST(KeyDecoder, KeysSplitAtEveryPlace) {
    const std::string none = Ext(0);
    const Case keys[] = {
        {"Up", "\x1b[A", Ext(72)},           {"Up SS3", "\x1bOA", Ext(72)},
        {"Ctrl+Left", "\x1b[1;5D", Ext(115)}, {"Del", "\x1b[3~", Ext(83)},
        {"F12", "\x1b[24~", Ext(134)},        {"Alt+X", "\x1bx", Ext(45)},
        {"Alt+Backspace", "\x1b\x7f", Ext(14)}, {"Alt+Tab", "\x1b\t", Ext(165)},
        {"Alt+Enter", "\x1b\r", Ext(28)},     {"Esc Ctrl-H", "\x1b\b", none},
    };
    for (const Case& k : keys) {
        for (size_t at = 1; at < k.Bytes.size(); ++at) {
            std::string split = k.Bytes.substr(0, at) + "|" + k.Bytes.substr(at);
            EXPECT_EQ(Decode(split + "z", Wait - 1), k.Codes + "z") << k.Name << " split at " << at;
            std::string late = Decode(split + "|z", Wait + 1);
            EXPECT_EQ(late.find('\x1b') == 0, at == 1) << k.Name << " split at " << at << " past the wait";
            EXPECT_EQ(late.back(), 'z') << k.Name << " split at " << at << ": later keys are kept";
        }
        // Every byte apart, each pause within the wait.
        std::string apart;
        for (char c : k.Bytes) apart += std::string(1, c) + "|";
        EXPECT_EQ(Decode(apart + "z", Wait - 1), k.Codes + "z") << k.Name << " byte by byte";
    }
    // Esc, then within the wait Esc again or Down: two keys, as typed.
    EXPECT_EQ(Decode("\x1b|\x1b", Wait / 2), "\x1b\x1b");
    EXPECT_EQ(Decode("\x1b|\x1b[B", Wait / 2), "\x1b" + Ext(80));
    EXPECT_EQ(Decode("\x1b|\x1b[|B", Wait / 2), "\x1b" + Ext(80));
    // Past the wait after the Esc: Esc, then the rest as keys of their own.
    EXPECT_EQ(Decode("\x1b|[A", Wait + 1), "\x1b[A");
    EXPECT_EQ(Decode("\x1b|\t", Wait + 1), "\x1b\t");
    // Past the wait within a sequence: the broken sequence goes, nothing else.
    EXPECT_EQ(Decode("\x1b[|A", Wait + 1), "A");
}

TEST(KeyDecoder, EscDelayFromTheEnvironment) {
    const struct {
        const char* Value;
        int Ms;
    } cases[] = {
        {nullptr, Wait}, {"", Wait}, {"0", 0}, {"50", 50}, {"1000", 1000}, {"abc", Wait},
        {"-5", Wait},    {"10ms", Wait}, {"99999999999", 60000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscWaitFromEnvironment(c.Value), c.Ms) << (c.Value ? c.Value : "unset");
    EXPECT_GE(Wait, 100) << "a wait for ssh";

    // The decoder follows the wait it is given, both ways.
    for (int wait : {0, 25, 500}) {
        KeyDecoder d;
        Script s = Burst("\x1b|[A", wait + 1);
        KeyDecoderInit(d, ScriptRead, &s);
        d.EscTimeoutMs = wait;
        EXPECT_EQ(DecodeAll(s, d), "\x1b[A") << wait;
        if (wait == 0) continue;
        Script t = Burst("\x1b|[A", wait - 1);
        KeyDecoderInit(d, ScriptRead, &t);
        d.EscTimeoutMs = wait;
        EXPECT_EQ(DecodeAll(t, d), Ext(72)) << wait;
    }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillDecode) {
    // 10 ms between the bytes: slower than one write, quicker than the Esc pause.
    EXPECT_EQ(Decode("\x1b|[|A", 10), Ext(72));
    EXPECT_EQ(Decode("\x1b|[|1|;|5|D", 10), Ext(115));
    EXPECT_EQ(Decode("\x1b|O|H", 10), Ext(71));
}

// Keys with modifiers as the xterm family (and its older and rxvt forms)
// sends them, with the PC's code for the same key; 0 and 0 where the PC had
// none, so that a reader refuses it like any other unknown key.
TEST(KeyDecoder, ModifiedKeysGiveThePcCodes) {
    const std::string none = Ext(0);
    const Case cases[] = {
        {"Ctrl+Up", "\x1b[1;5A", Ext(141)},       {"Ctrl+Down", "\x1b[1;5B", Ext(145)},
        {"Ctrl+Left", "\x1b[1;5D", Ext(115)},     {"Ctrl+Right", "\x1b[1;5C", Ext(116)},
        {"Ctrl+Home", "\x1b[1;5H", Ext(119)},     {"Ctrl+End", "\x1b[1;5F", Ext(117)},
        {"Ctrl+PgUp", "\x1b[5;5~", Ext(132)},     {"Ctrl+PgDn", "\x1b[6;5~", Ext(118)},
        {"Ctrl+Ins", "\x1b[2;5~", Ext(146)},      {"Ctrl+Del", "\x1b[3;5~", Ext(147)},
        {"Alt+Up", "\x1b[1;3A", Ext(152)},        {"Alt+Down", "\x1b[1;3B", Ext(160)},
        {"Alt+Left", "\x1b[1;3D", Ext(155)},      {"Alt+Right", "\x1b[1;3C", Ext(157)},
        {"Alt+Home", "\x1b[1;3H", Ext(151)},      {"Alt+End", "\x1b[1;3F", Ext(159)},
        {"Alt+PgUp", "\x1b[5;3~", Ext(153)},      {"Alt+PgDn", "\x1b[6;3~", Ext(161)},
        {"Alt+Ins", "\x1b[2;3~", Ext(162)},       {"Alt+Del", "\x1b[3;3~", Ext(163)},
        {"Ctrl+Shift+Left as Ctrl", "\x1b[1;6D", Ext(115)},
        {"Alt+Shift+Up as Alt", "\x1b[1;4A", Ext(152)},
        {"older form Ctrl+Right", "\x1b[5C", Ext(116)},
        {"older form Ctrl+Up", "\x1b[5A", Ext(141)},
        {"older form Alt+Left", "\x1b[3D", Ext(155)},
        {"SS3 form Ctrl+Down", "\x1bO5B", Ext(145)},
        {"rxvt Ctrl+Up", "\x1bOa", Ext(141)},     {"rxvt Ctrl+Home", "\x1b[7^", Ext(119)},
        {"rxvt Ctrl+PgDn", "\x1b[6^", Ext(118)},  {"rxvt Shift+End", "\x1b[8$", Ext(79)},
        {"F11, F12", "\x1b[23~\x1b[24~", Ext(133) + Ext(134)},
        {"Shift+F1, Ctrl+F2, Alt+F5", "\x1b[1;2P\x1b[1;5Q\x1b[15;3~", Ext(84) + Ext(95) + Ext(108)},
        {"Alt+F12", "\x1b[24;3~", Ext(140)},
        {"Shift+Tab", "\x1b[Z", Ext(15)},
        {"Ctrl+Alt+Up had no code", "\x1b[1;7A", none},
        {"Meta+Left had no code", "\x1b[1;9D", none},
        {"Ctrl+Shift+Tab had no code", "\x1b[1;5Z", none},
        {"unknown number", "\x1b[99~z", none + "z"},
        {"unknown SS3", "\x1bOxy", none + "y"},
        {"unknown final", "\x1b[1;5Jq", none + "q"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.Bytes), c.Codes) << c.Name;
}

TEST(KeyDecoder, WhatIsNoKeyIsSwallowedWhole) {
    const Case cases[] = {
        {"bracketed paste marks", "\x1b[200~ab\x1b[201~", "ab"},
        {"mouse report", "\x1b[<0;12;5Mx", "x"},
        {"private form", "\x1b[?1;2cx", "x"},
        {"very long", "\x1b[" + std::string(60, '1') + "~z", "z"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.Bytes), c.Codes) << c.Name;
    // A sequence that stops half-way is dropped; what comes later is typed.
    EXPECT_EQ(Decode("\x1b[1;|a", Wait + 1), "a");
    // A control byte ends a broken sequence and is a key of its own.
    EXPECT_EQ(Decode("\x1b[1\r"), "\r");
}

TEST(KeyDecoder, BackspaceFollowsWhatTheTerminalSends) {
    KeyDecoder d;
    Script s = Burst(std::string("\x7f\x08", 2));
    KeyDecoderInit(d, ScriptRead, &s);
    d.BackspaceIsDel = true;  // xterm: DEL for Backspace, ^H for Ctrl+Backspace
    EXPECT_EQ(DecodeAll(s, d), std::string("\x08\x7f", 2));
    Script t = Burst(std::string("\x08\x7f", 2));
    KeyDecoderInit(d, ScriptRead, &t);
    d.BackspaceIsDel = false;  // ^H for Backspace
    EXPECT_EQ(DecodeAll(t, d), std::string("\x08\x7f", 2));
    // The terminal's erase character is Backspace whatever its description says.
    Script u = Burst(std::string("\x08\x7f", 2));
    KeyDecoderInit(d, ScriptRead, &u);
    d.BackspaceIsDel = false;
    d.EraseByte = 127;
    EXPECT_EQ(DecodeAll(u, d), std::string("\x08\x08", 2));
}

TEST(KeyDecoder, TerminalSequencesFromTerminfo) {
    KeyDecoder d;
    Script s = Burst("\x1b[7$\x1b[8$\x1b[A");
    KeyDecoderInit(d, ScriptRead, &s);
    KeyDecoderAddSequence(d, "[7$", 119);  // an rxvt-style Ctrl+Home
    KeyDecoderAddSequence(d, "[8$", 117);
    EXPECT_EQ(DecodeAll(s, d), Ext(119) + Ext(117) + Ext(72));
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437) {
    KeyDecoder d;
    Script s = Burst("\xc3\xa9\xe2\x82\xac\xc3\x9cx");  // e acute, euro (not in 437), U umlaut
    KeyDecoderInit(d, ScriptRead, &s);
    d.Utf8 = true;
    EXPECT_EQ(DecodeAll(s, d), "\x82\x9ax");
    Script t = Burst("\xe9");
    KeyDecoderInit(d, ScriptRead, &t);  // not UTF-8: bytes as they come
    EXPECT_EQ(DecodeAll(t, d), "\xe9");
}

TEST(KeyDecoder, KeyScriptLineEndsAreEnterAndEscIsEsc) {
    KeyDecoder d;
    Script s = Burst("12\n3\r\n\r\x1by\x1b[A");
    KeyDecoderInit(d, ScriptRead, &s);
    d.LineFeedIsEnter = true;
    d.EscIsAlt = false;
    EXPECT_EQ(DecodeAll(s, d), "12\r3\r\r\x1by" + Ext(72));
}

TEST(KeyDecoder, ByteWaitingKeepsTheByte) {
    KeyDecoder d;
    Script s = Burst("q");
    KeyDecoderInit(d, ScriptRead, &s);
    EXPECT_TRUE(KeyDecoderByteWaiting(d));
    EXPECT_TRUE(KeyDecoderByteWaiting(d));
    EXPECT_EQ(DecodeAll(s, d), "q");
    EXPECT_FALSE(KeyDecoderByteWaiting(d));
}

}  // namespace
