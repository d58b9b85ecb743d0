// Number text and formatted output.
#include "common/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace meridot {

namespace {

// The decimal form of a number as the number text writes it: its sign, its
// significant digits and the decimal exponent of the first digit
// (value = 0.d1d2d3... x 10^(exponent + 1)).
struct DigitString {
  bool negative = false;
  std::string digits;  // no leading zero; "0" for zero
  int exponent = 0;    // power of ten of the first digit
};

// Sixteen significant digits of the exact binary value, rounded to nearest with
// ties to even. A float widens to double without change, and the fixed-precision
// conversion of the standard library rounds the exact value, independently of
// the locale. Only finite values come here.
DigitString sixteenDigits(float value) {
  DigitString d;
  d.negative = std::signbit(value) && value != 0;
  double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0) {
    d.digits = "0";
    return d;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                              std::chars_format::scientific, 15);
  // buffer holds "d.dddddddddddddddde[+-]xx"
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t e = text.find('e');
  d.digits.push_back(text[0]);
  d.digits.append(text.substr(2, e - 2));
  d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  return d;
}

std::string threeDigitExponent(int exponent) {
  std::string text = exponent < 0 ? "E-" : "E+";
  int magnitude = exponent < 0 ? -exponent : exponent;
  std::string digits = std::to_string(magnitude);
  text.append(3 - std::min<std::size_t>(3, digits.size()), '0');
  text += digits;
  return text;
}

void dropTrailingZeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

bool isDigitOfBase(char c, int base) {
  if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  return c >= '0' && c < static_cast<char>('0' + base);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of digits x 10^power, rounded once to the nearest extended value,
// whatever the number of digits: the library conversion is exact for any length.
// Leading and trailing zeros are taken off first, and a value whose first digit
// stands beyond the extended range is infinite (too large) or 0 (too small)
// without asking the library, so that it never sees an exponent it cannot hold.
Real decimalValue(std::string_view digits, long long power) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0.0L;
  std::size_t last = digits.find_last_not_of('0');
  power += static_cast<long long>(digits.size() - 1 - last);
  digits = digits.substr(first, last + 1 - first);
  // The decimal exponent of the first digit; 10^4933 is above the largest
  // extended value and 10^-4952 below half the smallest one.
  long long lead = power + static_cast<long long>(digits.size()) - 1;
  if (lead > 4940) return HUGE_VALL;
  if (lead < -4960) return 0.0L;
  std::string normalized(digits);
  normalized += 'e';
  normalized += std::to_string(power);
  return std::strtold(normalized.c_str(), nullptr);
}

// "&H1F", "&O17", "&Q17", "&B101", "&17": a 16-bit pattern read as a signed number.
NumberRead readBasedNumber(std::string_view text, std::size_t pos) {
  std::size_t p = pos + 1;
  int base = 8;
  if (p < text.size()) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[p])));
    if (letter == 'H') base = 16, ++p;
    else if (letter == 'O' || letter == 'Q') base = 8, ++p;
    else if (letter == 'B') base = 2, ++p;
  }
  if (p >= text.size() || !isDigitOfBase(text[p], base)) return {0.0L, pos};
  unsigned long value = 0;
  bool tooLarge = false;
  for (; p < text.size() && isDigitOfBase(text[p], base); ++p) {
    if (!tooLarge) value = value * static_cast<unsigned long>(base) +
                           static_cast<unsigned long>(digitValue(text[p]));
    if (value > 0xFFFF) tooLarge = true;
  }
  if (tooLarge) return {0.0L, p};
  long whole = value >= 0x8000 ? static_cast<long>(value) - 0x10000 : static_cast<long>(value);
  return {static_cast<Real>(whole), p};
}

// What a field shows when the number does not fit: "%" and the number text
// without its blank sign position and its trailing blank.
std::string overflowText(float value) {
  std::string text = numberText(value);
  std::size_t from = text[0] == ' ' ? 1 : 0;
  return '%' + text.substr(from, text.size() - 1 - from);
}

}  // namespace

std::string numberText(float value) {
  std::string text(1, std::signbit(value) && value != 0 ? '-' : ' ');
  float magnitude = std::fabs(value);
  if (!std::isfinite(magnitude)) {
    // A stored number is always finite (every store checks it); a value that
    // escaped that check is shown by name rather than as digits.
    text += std::isnan(magnitude) ? "NAN " : "INF ";
    return text;
  }
  if (static_cast<double>(magnitude) < 1e16 && magnitude == std::trunc(magnitude)) {
    // Every whole float below 10^16 is held exactly in 64 bits.
    text += std::to_string(static_cast<unsigned long long>(magnitude));
    text += ' ';
    return text;
  }
  DigitString d = sixteenDigits(value);
  if (d.exponent >= -1 && d.exponent <= 15) {
    // Fixed notation: integer digits (none below 1), point, fraction digits.
    std::size_t integerDigits = static_cast<std::size_t>(d.exponent + 1);
    std::string fraction = d.digits.substr(integerDigits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text += d.digits.substr(0, integerDigits);
    if (!fraction.empty()) text += '.' + fraction;
  } else {
    std::string digits = d.digits;
    dropTrailingZeros(digits);
    text += digits[0];
    if (digits.size() > 1) text += '.' + digits.substr(1);
    text += threeDigitExponent(d.exponent);
  }
  text += ' ';
  return text;
}

NumberRead readNumber(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {0.0L, pos};
  if (text[pos] == '&') return readBasedNumber(text, pos);

  std::size_t p = pos;
  bool negative = false;
  if (text[p] == '+' || text[p] == '-') negative = text[p++] == '-';
  const std::size_t afterSign = p;

  // The digits as one whole number; the fraction digits count how far the point
  // stands from its end. A number may begin with its point (".5"), as the number
  // text of a value below 1 does, but a point alone is no number.
  std::string mantissa;
  long long fractionDigits = 0;
  for (; p < text.size() && isDecimalDigit(text[p]); ++p) mantissa += text[p];
  bool digitAfterPoint = p + 1 < text.size() && isDecimalDigit(text[p + 1]);
  if (p < text.size() && text[p] == '.' && (!mantissa.empty() || digitAfterPoint)) {
    for (++p; p < text.size() && isDecimalDigit(text[p]); ++p) {
      mantissa += text[p];
      ++fractionDigits;
    }
  }
  if (mantissa.empty()) return {0.0L, afterSign};

  // The exponent saturates far beyond any power that can still matter, so that
  // the power of ten below cannot overflow whatever the text.
  constexpr long long exponentCap = 1'000'000'000'000'000LL;
  long long exponent = 0;
  if (p < text.size() && (text[p] == 'E' || text[p] == 'e' || text[p] == 'D' || text[p] == 'd')) {
    ++p;
    bool exponentNegative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) exponentNegative = text[p++] == '-';
    bool exponentDigit = false;
    for (; p < text.size() && isDecimalDigit(text[p]); ++p) {
      exponentDigit = true;
      if (exponent < exponentCap) exponent = exponent * 10 + (text[p] - '0');
    }
    // "1E" or "1E+": the exponent is missing, the text is no number.
    if (!exponentDigit) return {0.0L, p};
    if (exponentNegative) exponent = -exponent;
  }
  Real value = decimalValue(mantissa, exponent - fractionDigits);
  return {negative ? -value : value, p};
}

float numberFromText(std::string_view text, std::source_location where) {
  return store(readNumber(text, 0).value, where);
}

namespace {

// The field of a PRINT USING pattern: a run of '#' with at most one '.',
// which may begin with '+'; pattern[start, end) is the field.
struct UsingPattern {
  std::size_t start = 0, end = 0;
  int before = 0, after = 0;  // the '#' before and after the point
  bool plusSign = false;
};

UsingPattern findUsingField(std::string_view pattern) {
  auto fieldChar = [&](std::size_t i) {
    return i < pattern.size() && (pattern[i] == '#' ||
                                  (pattern[i] == '.' && i + 1 < pattern.size() && pattern[i + 1] == '#'));
  };
  UsingPattern f;
  while (f.start < pattern.size() && !fieldChar(f.start) &&
         !(pattern[f.start] == '+' && fieldChar(f.start + 1)))
    ++f.start;
  if (f.start == pattern.size()) raiseError(errInvalid);

  f.plusSign = pattern[f.start] == '+';
  f.end = f.plusSign ? f.start + 1 : f.start;
  bool point = false;
  for (; f.end < pattern.size(); ++f.end) {
    if (pattern[f.end] == '#') {
      (point ? f.after : f.before)++;
    } else if (pattern[f.end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return f;
}

// The digits of a value in positional form, rounded to `after` fraction
// digits (halves away from zero): integerDigits of them before the point.
struct PositionalDigits {
  std::string digits;
  long integerDigits = 0;
  bool negative = false;
};

PositionalDigits roundedDigits(float value, int after) {
  DigitString d = sixteenDigits(value);
  PositionalDigits p;
  p.negative = d.negative;
  if (d.exponent < -36) {
    d.digits = "0";
    d.exponent = 0;
    p.negative = false;
  }
  std::string& digits = p.digits;
  long& integerDigits = p.integerDigits;
  digits = d.digits;              // integer digits followed by fraction digits
  integerDigits = d.exponent + 1;  // how many of them stand before the point
  if (integerDigits <= 0) {
    digits.insert(0, static_cast<std::size_t>(-integerDigits), '0');
    integerDigits = 0;
  } else if (static_cast<std::size_t>(integerDigits) > digits.size()) {
    digits.append(static_cast<std::size_t>(integerDigits) - digits.size(), '0');
  }

  std::size_t keep = static_cast<std::size_t>(integerDigits) + static_cast<std::size_t>(after);
  if (digits.size() > keep) {
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      std::size_t i = keep;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i > 0) {
        ++digits[i - 1];
      } else {
        digits.insert(digits.begin(), '1');
        ++integerDigits;
      }
    }
  } else {
    digits.append(keep - digits.size(), '0');
  }
  return p;
}

}  // namespace

std::string usingField(std::string_view pattern, float value) {
  const UsingPattern f = findUsingField(pattern);
  const std::size_t width = f.end - f.start;
  std::string result(pattern.substr(0, f.start));

  if (!std::isfinite(value)) return result + overflowText(value) + std::string(pattern.substr(f.end));

  const PositionalDigits p = roundedDigits(value, f.after);
  std::string integerPart = p.digits.substr(0, static_cast<std::size_t>(p.integerDigits));
  std::string fractionPart = p.digits.substr(static_cast<std::size_t>(p.integerDigits));
  std::size_t leading = integerPart.find_first_not_of('0');
  integerPart = leading == std::string::npos ? "" : integerPart.substr(leading);

  std::string field;
  bool overflow = integerPart.size() > static_cast<std::size_t>(f.before);
  if (!overflow) {
    if (p.negative) field = "-";
    else if (f.plusSign) field = "+";
    field += integerPart.empty() && f.before >= 1 ? "0" : integerPart;
    if (f.after > 0) field += '.' + fractionPart;
    overflow = field.size() > width;
  }
  if (overflow) {
    result += overflowText(value);
  } else {
    result.append(width - field.size(), ' ');
    result += field;
  }
  result += pattern.substr(f.end);
  return result;
}

int16_t toWhole(Real value, std::source_location where) {
  if (std::isnan(value)) raiseError(errOverflow, where);
  Real below = std::floor(value);
  Real rest = value - below;  // exact: the fraction part of a long double is representable
  Real nearest = below;
  if (rest > 0.5L || (rest == 0.5L && std::fmod(below, 2.0L) != 0)) nearest = below + 1;
  if (!(nearest >= -32768 && nearest <= 32767)) raiseError(errOverflow, where);
  return static_cast<int16_t>(nearest);
}

}  // namespace meridot
