// meridot-ca as a function: args[0] is the program name; the report goes to
// out, messages to err; the result is the exit status (0 done, 1 the table or
// a file is wrong, 2 the command line is wrong). `progressShown` asks for the
// progress lines on err (the program gives it when the error stream is a terminal).
#pragma once
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ca/table.h"
#include "companion/factormap.h"
#include "companion/support.h"

namespace meridot::ca {

int runCa(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown = false);

// A list of 1-based numbers and ranges ("15-18", "1,3,6-8") as 0-based
// ranges, merged and ascending, never expanded; nullopt when it is not such a list.
std::optional<NumberRanges> parseIndexList(const std::string& text);
// Ranges sorted, those that overlap or touch joined.
NumberRanges merged(NumberRanges ranges);
// The list as 0-based indices, ascending, each once; nullopt when it is not
// such a list or names an index above `most`, so that it is never expanded
// beyond that.
std::optional<std::vector<std::ptrdiff_t>> parseIndexListUpTo(const std::string& text, std::ptrdiff_t most);

// The image formats of a --scree option ("svg" when empty; "svg,png,pdf")
// added to `formats`; false for a word that is not one of them.
// A whole number, the whole text; nullopt for anything else.
std::optional<long> wholeNumber(const std::string& text);
// The option getopt_long refused, as typed: a long one up to its '=', a short one alone.
std::string badOption(const companion::CommandLine& cl);

bool addImageFormats(const std::string& text, std::vector<companion::ImageFormat>& formats);

}  // namespace meridot::ca
