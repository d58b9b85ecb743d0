// The nearest form on the suite's code page 437 screen of UTF-8 text from the
// world outside (names files, spreadsheets); the codec itself is common/cp437.
#pragma once
#include <string>
#include <string_view>

#include "common/cp437.h"

namespace meridot {

// The nearest form of UTF-8 text on a code page 437 screen: each character
// the code page has is its byte; a Latin letter it lacks is the letter without
// its accent (Î is I, œ is oe); quotes, dashes and the ellipsis are their
// plain forms; anything else is '?'. Line ends and tabs become blanks.
std::string screenFormOf(std::string_view utf8);

}  // namespace meridot
