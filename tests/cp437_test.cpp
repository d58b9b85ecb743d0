// The character set shared by the terminal and the companions: the UTF-8 reader
// and the byte of a code point.
#include "common/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace meridot {
namespace {

// Status and length are compared in each case, since a caller needs the length to step past bad
// bytes as well as good ones.
TEST(Utf8, ReadsOneCharacterOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string bytes;
    Utf8Char::Status status;
    char32_t codePoint;  // when valid
    // For a failure, this counts the bytes that were still acceptable: E2 82 before "A" gives 2,
    // while E0 80 80 gives 1 because 80 may not follow E0.
    std::size_t length;
  };
  // The extra "!" and "x" in the first two rows show that reading stops after one character. The
  // literal split before "A" keeps that letter from joining the hex escape.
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
  // The failing texts break at different places: a lead byte with nothing after it, a stray
  // continuation after a complete character, a surrogate, and E9 followed by a plain letter.
  const Case cases[] = {
      {"", true},           {"caf\xC3\xA9", true}, {"caf\xC3", false},     {"\xC3\xA9\xA9", false},
      {"a\xED\xA0\x80", false}, {"\xF0\x9F\x98\x80!", true}, {"\xE9t\xE9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Cp437, EveryHighByteComesBackFromItsGlyph) {
  for (int b = 128; b < 256; ++b) {
    std::string_view glyph = cp437ToUtf8(static_cast<unsigned char>(b));
    Utf8Char c = readUtf8(glyph);
    // This has to stop the test, because the code point used below means something only for a
    // valid character.
    ASSERT_EQ(c.status, Utf8Char::Valid) << b;
    EXPECT_EQ(c.length, glyph.size()) << b;
    EXPECT_EQ(cp437HighByte(c.codePoint), b) << b;
  }
  // Zero can stand for "no high byte" because the high bytes start at 128.
  EXPECT_EQ(cp437HighByte(U'A'), 0);         // ASCII is not a high byte
  EXPECT_EQ(cp437HighByte(U'\u263A'), 0);    // the smiley is byte 1
  EXPECT_EQ(cp437HighByte(U'\u20AC'), 0);    // the euro sign is not in the code page
  EXPECT_EQ(cp437ToUtf8Text("\x82t\x82 \x01"), "\u00E9t\u00E9 \u263A");
}

}  // namespace
}  // namespace meridot
