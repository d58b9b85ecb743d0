// The character set shared by the terminal and the companions: the UTF-8 reader
// and the byte of a code point.
#include "common/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace meridot {
namespace {

TEST(Utf8, ReadsOneCharacterOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string bytes;
    Utf8Char::Status status;
    char32_t codePoint;  // when valid
    std::size_t length;
  };
  // The length of a bad sequence counts the bytes that were right before the fault, and is at
  // least 1 so that a reader can go on. E0 80 80 stops after one byte because E0 must be followed
  // by A0 to BF, while E2 82 A stops after two. The A stands in its own literal because it is also
  // a hexadecimal digit.
  const Case cases[] = {
      {"ASCII", "A!", Utf8Char::Valid, U'A', 1},
      {"two bytes", "\xC3\xA9x", Utf8Char::Valid, U'\u00E9', 2},
      {"three bytes", "\xE2\x82\xA7", Utf8Char::Valid, U'\u20A7', 3},
      {"four bytes", "\xF0\x9F\x98\x80", Utf8Char::Valid, U'\U0001F600', 4},
      {"highest code point", "\xF4\x8F\xBF\xBF", Utf8Char::Valid, U'\U0010FFFF', 4},
      {"a continuation byte first", "\x80", Utf8Char::BadLead, 0, 1},
      {"overlong lead C0", "\xC0\x80", Utf8Char::BadLead, 0, 1},
      {"lead above F4", "\xF5\x80\x80\x80", Utf8Char::BadLead, 0, 1},
      {"overlong three bytes", "\xE0\x80\x80", Utf8Char::Broken, 0, 1},
      {"surrogate", "\xED\xA0\x80", Utf8Char::Broken, 0, 1},
      {"overlong four bytes", "\xF0\x80\x80\x80", Utf8Char::Broken, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Utf8Char::Broken, 0, 1},
      {"broken after two bytes", "\xE2\x82" "A", Utf8Char::Broken, 0, 2},
      {"ends inside", "\xE2\x82", Utf8Char::Truncated, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Char got = readUtf8(c.bytes);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.length, c.length);
    if (c.status == Utf8Char::Valid) {
      EXPECT_EQ(got.codePoint, c.codePoint);
    }
  }
}

TEST(Utf8, AWholeTextIsValidOnlyToItsLastByte) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The faults sit at the start, in the middle and at the end, so a check of the first character
  // alone would not pass. In the fourth text a complete é is followed by a stray continuation
  // byte.
  const Case cases[] = {
      {"", true},           {"caf\xC3\xA9", true}, {"caf\xC3", false},     {"\xC3\xA9\xA9", false},
      {"a\xED\xA0\x80", false}, {"\xF0\x9F\x98\x80!", true}, {"\xE9t\xE9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Cp437, EveryHighByteComesBackFromItsGlyph) {
  // Since each byte comes back from its own glyph, no two high bytes can share one.
  for (int b = 128; b < 256; ++b) {
    std::string_view glyph = cp437ToUtf8(static_cast<unsigned char>(b));
    Utf8Char c = readUtf8(glyph);
    ASSERT_EQ(c.status, Utf8Char::Valid) << b;
    EXPECT_EQ(c.length, glyph.size()) << b;
    EXPECT_EQ(cp437HighByte(c.codePoint), b) << b;
  }
  // 0 means that no high byte has the glyph. It cannot be mistaken for a result, as high bytes
  // start at 128.
  EXPECT_EQ(cp437HighByte(U'A'), 0);         // ASCII is not a high byte
  EXPECT_EQ(cp437HighByte(U'\u263A'), 0);    // the smiley is byte 1
  EXPECT_EQ(cp437HighByte(U'\u20AC'), 0);    // the euro sign is not in the code page
  EXPECT_EQ(cp437ToUtf8Text("\x82t\x82 \x01"), "\u00E9t\u00E9 \u263A");
}

// The glyphs of code page 437 against the system's converter.
TEST(Cp437, SpotChecks) {
  struct Case {
    unsigned char byte;
    const char* text;
  };
  // Bytes below 32 are drawn as glyphs here and do not act as control codes. Byte 0 shows as a
  // blank, and 255 is the no-break space.
  const Case cases[] = {
      {130, "é"}, {138, "è"}, {133, "à"}, {136, "ê"}, {135, "ç"}, {128, "Ç"}, {144, "É"},
      {201, "╔"}, {205, "═"}, {187, "╗"}, {186, "║"}, {200, "╚"}, {188, "╝"}, {196, "─"},
      {179, "│"}, {218, "┌"}, {217, "┘"}, {176, "░"}, {177, "▒"}, {178, "▓"}, {219, "█"},
      {220, "▄"}, {223, "▀"}, {225, "ß"}, {227, "π"}, {248, "°"}, {253, "²"}, {254, "■"},
      {255, "\u00A0"}, {0, " "}, {1, "☺"}, {2, "☻"}, {3, "♥"}, {4, "♦"}, {5, "♣"},
      {6, "♠"}, {7, "•"}, {8, "◘"}, {9, "○"}, {10, "◙"}, {13, "♪"}, {16, "►"},
      {17, "◄"}, {24, "↑"}, {25, "↓"}, {26, "→"}, {27, "←"}, {30, "▲"}, {31, "▼"},
      {127, "⌂"}, {'A', "A"}, {' ', " "}, {'~', "~"}, {'\\', "\\"},
  };
  // The cast makes a failure print the byte's number instead of a raw character.
  for (const Case& c : cases) EXPECT_EQ(cp437ToUtf8(c.byte), c.text) << int(c.byte);
}

TEST(Cp437, PrintableAsciiIsItself) {
  // 127 is left out because it has a glyph of its own, checked above.
  for (int b = 32; b < 127; ++b) EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(b)), std::string(1, char(b)));
}

TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
  // Only the upper half is compared, since a converter treats the bytes below 32 as control
  // characters and not as glyphs.
  iconv_t cd = iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 128; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8] = {};
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    // iconv moves op past what it wrote, so the bytes from out to op are the converted character.
    // The pointers and lengths are set anew for each byte because the call changes them.
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(b)), std::string(out, op)) << b;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace meridot
