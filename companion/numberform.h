// Numbers as the companion programs read and write them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace meridot::companion {

// A number text of the suite's files, nothing before or after it: an optional
// sign, digits with an optional point (or a point and digits), an optional
// exponent E or D with an optional sign and digits. "-.25", "6.25E-002", "12".
std::optional<double> parseNumberText(std::string_view text);

// A spreadsheet cell holding a number: blanks around it allowed, an optional
// sign, digits with a decimal point ('.', or ',' when decimalComma), an
// optional exponent e or E. Read straight to the nearest single-precision value.
enum class CellNumber { Number, NotANumber, OutOfRange };
CellNumber parseCellNumber(std::string_view text, bool decimalComma, float& value);
// The same read to the nearest double-precision value.
CellNumber parseCellNumber(std::string_view text, bool decimalComma, double& value);

// The shortest decimal text that reads back as the same single-precision value.
std::string shortestText(float value);

// The shortest decimal text that reads back as the same value, written at
// `to`, which has room for shortestTextRoom characters, with a comma for its
// point when decimalComma; returns the end of the text. "0.25", "1e-07", "nan".
constexpr std::size_t shortestTextRoom = 32;
char* writeShortestText(char* to, double value, bool decimalComma = false);
char* writeShortestText(char* to, float value, bool decimalComma = false);

}  // namespace meridot::companion
