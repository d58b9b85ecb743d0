// Reading a number from any text, at any position: the reading stays inside the
// text, gives a value (never NaN; infinite only beyond the extended range), and
// agrees with the reading rule worked out here case by case (sign, digits,
// point, E or D exponent, the & bases, an exponent letter without digits). The
// value is compared with the C library's reading of the same text, which rounds
// the exact decimal once whatever the number of digits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/arith.h"
#include "common/numbers.h"
#include "harness.h"

using meridot::NumberRead;
using meridot::Real;

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

int baseDigit(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

// The reading rule, written for the check.
NumberRead expected(std::string_view t, std::size_t pos) {
  const std::size_t n = t.size();
  if (pos >= n) return {0, pos};
  std::size_t p = pos;
  if (t[p] == '&') {
    ++p;
    int base = 8;
    if (p < n) {
      char l = t[p];
      if (l == 'H' || l == 'h') base = 16, ++p;
      else if (l == 'O' || l == 'o' || l == 'Q' || l == 'q') ++p;
      else if (l == 'B' || l == 'b') base = 2, ++p;
    }
    if (p >= n || baseDigit(t[p], base) < 0) return {0, pos};
    unsigned long long v = 0;
    bool big = false;
    for (; p < n && baseDigit(t[p], base) >= 0; ++p) {
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(baseDigit(t[p], base));
      if (v > 0xFFFF) big = true, v = 0x10000;
    }
    if (big) return {0, p};
    long s = v >= 0x8000 ? static_cast<long>(v) - 0x10000 : static_cast<long>(v);
    return {static_cast<Real>(s), p};
  }
  const std::size_t start = p;
  if (t[p] == '+' || t[p] == '-') ++p;
  std::size_t afterSign = p;
  bool anyDigit = false;
  while (p < n && digit(t[p])) ++p, anyDigit = true;
  if (p < n && t[p] == '.' && (anyDigit || (p + 1 < n && digit(t[p + 1])))) {
    ++p;
    while (p < n && digit(t[p])) ++p, anyDigit = true;
  }
  if (!anyDigit) return {0, afterSign};
  // The library reads the text itself, with the exponent letter as E: it rounds
  // the exact decimal value once, however long the text.
  std::string text(t.substr(start, p - start));
  if (p < n && (t[p] == 'E' || t[p] == 'e' || t[p] == 'D' || t[p] == 'd')) {
    ++p;
    std::size_t exponentStart = p;
    if (p < n && (t[p] == '+' || t[p] == '-')) ++p;
    bool any = false;
    while (p < n && digit(t[p])) ++p, any = true;
    if (!any) return {0, p};
    text += 'e';
    text += t.substr(exponentStart, p - exponentStart);
  }
  return {std::strtold(text.c_str(), nullptr), p};
}

bool same(Real a, Real b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t pos = data[0] % (text.size() + 2);  // one position past the end as well

  NumberRead got = meridot::readNumber(text, pos);
  FUZZ_CHECK(got.end >= pos, "the reading went back: end %zu before %zu", got.end, pos);
  FUZZ_CHECK(got.end <= (pos > text.size() ? pos : text.size()), "the reading left the text");
  FUZZ_CHECK(!std::isnan(got.value), "a value that is not a number");

  NumberRead want = expected(text, pos);
  FUZZ_CHECK(got.end == want.end, "end %zu, the rule gives %zu", got.end, want.end);
  FUZZ_CHECK(same(got.value, want.value), "value %.21Lg, the rule gives %.21Lg", got.value,
             want.value);

  // What stands after the number does not change it.
  if (pos <= text.size()) {
    NumberRead cut = meridot::readNumber(text.substr(0, got.end), pos);
    FUZZ_CHECK(cut.end == got.end && same(cut.value, got.value),
               "the text after the number changed its reading");
  }

  // Storing: error 6 exactly when the value does not fit in single precision.
  bool fits = std::isfinite(static_cast<float>(got.value));
  try {
    float f = meridot::store(got.value);
    FUZZ_CHECK(fits, "stored a value beyond single precision");
    FUZZ_CHECK(f == static_cast<float>(got.value), "stored value differs");
  } catch (const meridot::ErrorStop& e) {
    FUZZ_CHECK(!fits && e.code == meridot::errOverflow, "error %d storing %.21Lg", e.code,
               got.value);
  }
  return 0;
}
