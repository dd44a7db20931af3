// Code page 437 in Unicode and back, its ASCII stand-ins, and letters and
// digits as the run-time sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/charset/ascii.h"
#include "platform/charset/cp437.h"

namespace {

// Every code but 0 (shown as a blank, which is code 32's) comes back from
// its character, and no two codes share one.
TEST(Cp437, EveryCodeComesBackFromItsCharacter) {
    std::set<uint32_t> seen;
    for (int code = 1; code < 256; ++code) {
        uint32_t u = Cp437ToUnicode(uint8_t(code));
        EXPECT_EQ(UnicodeToCp437(u), code) << code;
        EXPECT_TRUE(seen.insert(u).second) << code << " shares U+" << std::hex << u;
    }
    EXPECT_EQ(Cp437ToUnicode(0), 0x20u);
    EXPECT_EQ(UnicodeToCp437(0), 0);
}

TEST(Cp437, CharactersOfTheScreens) {
    struct Case {
        uint8_t Code;
        uint32_t Unicode;
        char Ascii;
    };
    const Case cases[] = {
        {0x41, 'A', 'A'},       {0x7E, '~', '~'},       {0x7F, 0x2302, '^'},   // house
        {0x81, 0x00FC, 'u'},    {0xE1, 0x00DF, 'B'},    {0xB3, 0x2502, '|'},   // box lines
        {0xC4, 0x2500, '-'},    {0xCD, 0x2550, '='},    {0xDA, 0x250C, '+'},
        {0xD9, 0x2518, '+'},    {0xDB, 0x2588, '#'},    {0xB0, 0x2591, '#'},   // blocks
        {0xFF, 0x00A0, ' '},    {0x10, 0x25BA, '>'},    {0x11, 0x25C4, '<'},   // arrows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437ToUnicode(c.Code), c.Unicode) << int(c.Code);
        EXPECT_EQ(Cp437ToAscii(c.Code), c.Ascii) << int(c.Code);
    }
}

// What the code page lacks has no code; a stand-in is always printable
// ASCII, and the printable ASCII codes stand for themselves.
TEST(Cp437, StandInsAreAlwaysPrintableAscii) {
    for (uint32_t u : {0x20ACu, 0x00C0u, 0x0101u, 0x1F600u, 0x110000u}) EXPECT_EQ(UnicodeToCp437(u), -1) << u;
    for (int code = 0; code < 256; ++code) {
        char a = Cp437ToAscii(uint8_t(code));
        EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << code;
        if (code >= 0x20 && code <= 0x7E) {
            EXPECT_EQ(a, char(code));
        }
    }
}

// Only ASCII letters change case, whatever the locale; bytes from 0x80 up
// stay as they are.
TEST(Ascii, CaseAndHexDigits) {
    EXPECT_EQ(AsciiUpperText("msgs\\a.ptr"), "MSGS\\A.PTR");
    EXPECT_EQ(AsciiUpperText("\x81\xE1\xFF"), "\x81\xE1\xFF");
    EXPECT_EQ(AsciiLower('Z'), 'z');
    EXPECT_EQ(AsciiLower('@'), '@');
    EXPECT_EQ(AsciiUpper('{'), '{');
    const std::pair<char, int> hex[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'/', -1}, {':', -1}};
    for (auto [c, v] : hex) EXPECT_EQ(HexDigitValue(c), v) << c;
}

}  // namespace
