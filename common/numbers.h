// Number text and formatted output: how numbers become text and text becomes numbers.
#pragma once
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "common/arith.h"

namespace meridot {

// The plain text of a number: sign position ('-' or blank), up to 16 significant
// digits of the exact value held, one trailing blank. 0.5 -> " .5 ", 0.0625 -> " 6.25E-002 ".
std::string numberText(float value);

// Result of reading a number from text: the value in extended precision (not yet
// rounded to single precision) and the position just after the part consumed.
struct NumberRead {
  Real value;
  std::size_t end;
};

// Reads the longest leading number of text starting at pos (sign, digits, point,
// E/D exponent, &H/&O/&Q/&B/& bases). Text that is no number reads as 0 and
// consumes at most a sign. A decimal number is read by its value, however many
// digits it is written with, rounded once to the nearest extended value; one
// beyond the extended range reads as infinity or 0. Never fails: the caller
// stores the value with store(), which raises error 6 for a value too large for
// single precision and makes a value too small for it 0.
NumberRead readNumber(std::string_view text, std::size_t pos = 0);

// readNumber of the whole text, stored as single precision (error 6 on overflow).
float numberFromText(std::string_view text,
                     std::source_location where = std::source_location::current());

// A number laid out by a pattern such as "####.##" or "+#.###": literal characters
// around one field; rounding halves away from zero; "%" and the number text on overflow.
std::string usingField(std::string_view pattern, float value);

// Nearest whole number, halves to even; outside -32768..32767 is error 6.
int16_t toWhole(Real value, std::source_location where = std::source_location::current());

}  // namespace meridot
