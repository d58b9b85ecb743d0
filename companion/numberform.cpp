#include "companion/numberform.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace meridot::companion {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal form at the start of s ([+-] digits [point digits]
// [exponent]), 0 when there is none; the exponent letters are those given.
std::size_t decimalForm(std::string_view s, char point, std::string_view exponentLetters) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == point) {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && exponentLetters.find(s[i]) != std::string_view::npos) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < s.size() && isDigit(s[j])) ++j, ++expDigits;
    if (expDigits == 0) return 0;
    i = j;
  }
  return i;
}

// The form with '.' as point, 'e' as exponent letter and no leading '+', as from_chars wants it.
std::string normalised(std::string_view s, char point) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 0 && c == '+') continue;
    if (c == point) c = '.';
    else if (c == 'E' || c == 'D' || c == 'd') c = 'e';
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<double> parseNumberText(std::string_view text) {
  if (text.empty() || decimalForm(text, '.', "EeDd") != text.size()) return std::nullopt;
  std::string s = normalised(text, '.');
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small: it is zero for every purpose here; too large: no number of the suite.
    bool tiny = s.find("e-") != std::string::npos;
    if (!tiny) return std::nullopt;
    v = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return v;
}

namespace {

template <typename Real>
CellNumber parseCell(std::string_view text, bool decimalComma, Real& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const char point = decimalComma ? ',' : '.';
  if (text.empty() || decimalForm(text, point, "eE") != text.size()) return CellNumber::NotANumber;
  std::string s = normalised(text, point);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (end != s.data() + s.size()) return CellNumber::NotANumber;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value unchanged here: tell a value too small (it
    // becomes 0, as the suite's reading makes it) from one too large.
    long double wide = 0;
    auto wideRead = std::from_chars(s.data(), s.data() + s.size(), wide);
    bool tiny = wideRead.ec == std::errc() ? std::fabs(wide) < 1 : s.find("e-") != std::string::npos;
    if (tiny) {
      value = 0;
      return CellNumber::Number;
    }
    return CellNumber::OutOfRange;
  }
  return ec == std::errc() ? CellNumber::Number : CellNumber::NotANumber;
}

}  // namespace

CellNumber parseCellNumber(std::string_view text, bool decimalComma, float& value) {
  return parseCell(text, decimalComma, value);
}

CellNumber parseCellNumber(std::string_view text, bool decimalComma, double& value) {
  return parseCell(text, decimalComma, value);
}

std::string shortestText(float value) {
  char buf[shortestTextRoom];
  return std::string(buf, writeShortestText(buf, value));
}

namespace {

template <typename Real>
char* writeShortest(char* to, Real value, bool decimalComma) {
  char* end = std::to_chars(to, to + shortestTextRoom, value).ptr;
  if (decimalComma)
    for (char* c = to; c != end; ++c)
      if (*c == '.') *c = ',';
  return end;
}

}  // namespace

char* writeShortestText(char* to, double value, bool decimalComma) { return writeShortest(to, value, decimalComma); }
char* writeShortestText(char* to, float value, bool decimalComma) { return writeShortest(to, value, decimalComma); }

}  // namespace meridot::companion
