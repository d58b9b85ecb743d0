// Code page 437, the PC's character set, both ways: the Unicode text (UTF-8) of
// each byte as it appears on the PC screen, and the byte of a character typed or
// read as UTF-8. The UTF-8 reading here is the one place that checks it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace meridot {

// UTF-8 text of a code page 437 byte: the control range shows the PC's pictures
// (smileys, card suits, arrows), 127 is the house, 128-255 the accented letters,
// box drawing, blocks and the Greek and mathematical signs.
std::string_view cp437ToUtf8(unsigned char ch);

// The same for every byte of a text.
std::string cp437ToUtf8Text(std::string_view bytes);

// The byte 128..255 whose glyph is the code point, 0 when none of them is.
uint8_t cp437HighByte(char32_t codePoint);

// Appends code point cp (at most U+10FFFF) to out as UTF-8.
void appendUtf8(std::string& out, unsigned cp);

// One UTF-8 character read from the start of a text.
struct Utf8Char {
  enum Status : uint8_t {
    Valid,      // codePoint holds the character, length its bytes
    BadLead,    // the first byte starts no character (length 1)
    Broken,     // the first `length` bytes start a character that the next byte breaks
    Truncated,  // the text ends inside a character: its `length` bytes so far are fine
  };
  Status status;
  char32_t codePoint;  // when Valid
  std::size_t length;
};

// Reads the character at the start of `text` (not empty). Overlong forms,
// surrogates and code points above U+10FFFF are not valid UTF-8.
Utf8Char readUtf8(std::string_view text);

// True when the whole text is valid UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace meridot
