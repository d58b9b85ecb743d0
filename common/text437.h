// Text between code page 437, the suite's own, and UTF-8, the text of the
// world outside (names files, spreadsheets, the map).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace meridot {

// Code page 437 bytes as UTF-8 (the PC's glyphs for every byte).
std::string utf8FromCp437(std::string_view bytes);

// The code point of the UTF-8 sequence at text[i] (i < text.size()), moving
// i past it; -1, with i unchanged, when the bytes there are no valid sequence.
long decodeUtf8At(std::string_view text, std::size_t& i);

// True when the bytes are valid UTF-8.
bool isUtf8(std::string_view text);

// The nearest form of UTF-8 text on a code page 437 screen: each character
// the code page has is its byte; a Latin letter it lacks is the letter without
// its accent (Î is I, œ is oe); quotes, dashes and the ellipsis are their
// plain forms; anything else is '?'. Line ends and tabs become blanks.
std::string screenFormOf(std::string_view utf8);

}  // namespace meridot
