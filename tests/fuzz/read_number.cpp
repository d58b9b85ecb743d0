// Reading a number from any text, at any position: the reading stays inside the
// text, gives a finite value, and agrees with the reading rule worked out here
// case by case (sign, digits, point, E or D exponent, the & bases, and the limits
// that make a number read as 0). The value is compared with the C library's
// reading of the same digits, which rounds the exact decimal once.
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
  bool negative = false;
  if (t[p] == '+' || t[p] == '-') negative = t[p++] == '-';
  std::size_t afterSign = p;
  std::string digits;
  int fraction = 0;
  while (p < n && digit(t[p])) digits += t[p++];
  if (p < n && t[p] == '.' && (!digits.empty() || (p + 1 < n && digit(t[p + 1])))) {
    ++p;
    while (p < n && digit(t[p])) digits += t[p++], ++fraction;
  }
  if (digits.empty()) return {0, afterSign};
  bool ok = digits.size() <= 18;
  long long e = 0;
  if (p < n && (t[p] == 'E' || t[p] == 'e' || t[p] == 'D' || t[p] == 'd')) {
    ++p;
    bool eneg = false;
    if (p < n && (t[p] == '+' || t[p] == '-')) eneg = t[p++] == '-';
    bool any = false;
    while (p < n && digit(t[p])) {
      any = true;
      e = e * 10 + (t[p++] - '0');
      if (e > 1000000) e = 1000000;
    }
    if (!any || e > 324) ok = false;
    if (eneg) e = -e;
  }
  long long power = e - fraction;
  if (power < -306 || power > 306) ok = false;
  if (!ok) return {0, p};
  std::string text = digits + "e" + std::to_string(power);
  Real v = std::strtold(text.c_str(), nullptr);
  return {negative ? -v : v, p};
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
  FUZZ_CHECK(std::isfinite(got.value), "a value that is not finite");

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
