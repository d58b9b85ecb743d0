// numberText and usingField over every float (the first four bytes), NaN and the
// infinities included:
// - the number text has its sign position and its trailing blank, and read back
//   it gives the same float, bit for bit (-0 reads back as +0);
// - each pattern the programs use gives a field of the pattern's length, or the
//   "%" overflow form with the number text; the field holds the number rounded
//   to the pattern's decimals;
// - any other pattern (the rest of the input) is laid out without failing when it
//   holds a field, and is error 5 when it holds none.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/arith.h"
#include "common/numbers.h"
#include "harness.h"

using namespace meridot;

namespace {

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

void checkNumberText(float f) {
  std::string t = numberText(f);
  FUZZ_CHECK(t.size() >= 3 && t.size() <= 25, "number text of %zu bytes", t.size());
  FUZZ_CHECK(t.back() == ' ', "no trailing blank");
  const bool negative = std::signbit(f) && f != 0;
  FUZZ_CHECK(t[0] == (negative ? '-' : ' '), "sign position '%c' for %g", t[0], f);
  if (!std::isfinite(f)) return;
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    char c = t[i];
    FUZZ_CHECK((c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '+' || c == '-',
               "a byte %d in a number text", c);
  }
  NumberRead back = readNumber(t, t[0] == ' ' ? 1 : 0);  // the sign position's blank is no part of it
  FUZZ_CHECK(back.end == t.size() - 1, "the number text of %.9g is not read to its blank", f);
  float g = store(back.value);
  uint32_t want = f == 0 ? 0u : bitsOf(f);
  FUZZ_CHECK(bitsOf(g) == want, "%s reads back as %.9g, not %.9g", t.c_str(), g, f);
}

// A field of one of the programs' patterns: its length, or the overflow form;
// read back, the rounded number.
void checkField(const char* pattern, float f) {
  std::string r = usingField(pattern, f);
  std::string_view p(pattern);
  std::size_t start = p.find_first_of("+#");
  std::size_t end = p.find_last_of('#') + 1;
  std::string prefix(p.substr(0, start)), suffix(p.substr(end));
  int decimals = 0;
  if (std::size_t point = p.find('.'); point != std::string_view::npos && point < end)
    decimals = static_cast<int>(end - point - 1);
  FUZZ_CHECK(r.compare(0, prefix.size(), prefix) == 0, "\"%s\" lost its literal front", pattern);
  FUZZ_CHECK(r.size() >= suffix.size() && r.compare(r.size() - suffix.size(), suffix.size(), suffix) == 0,
             "\"%s\" lost its literal end", pattern);
  std::string field = r.substr(prefix.size(), r.size() - prefix.size() - suffix.size());
  if (!field.empty() && field[0] == '%') {
    std::string t = numberText(f);
    std::size_t from = t[0] == ' ' ? 1 : 0;
    FUZZ_CHECK(field == "%" + t.substr(from, t.size() - 1 - from), "overflow form \"%s\" of %.9g",
               field.c_str(), f);
    return;
  }
  FUZZ_CHECK(r.size() == p.size(), "\"%s\" of %.9g gave \"%s\"", pattern, f, r.c_str());
  FUZZ_CHECK(std::isfinite(f), "a field for a number that is not finite");
  std::size_t s = field.find_first_not_of(' ');
  FUZZ_CHECK(s != std::string::npos, "an empty field");
  NumberRead back = readNumber(field, s);
  FUZZ_CHECK(back.end == field.size(), "field \"%s\" is not one number", field.c_str());
  if (field[s] == '+') FUZZ_CHECK(!std::signbit(f) || f == 0 || std::fabs(f) < 1e-36f, "+ for %g", f);
  if (field[s] == '-') FUZZ_CHECK(f < 0, "- for %g", f);
  // Rounded on the 16 digits of the number text: within half a unit of the last
  // decimal, and a little more for the 16-digit rounding.
  long double half = 0.5L * std::pow(10.0L, -decimals);
  long double diff = std::fabs(back.value - static_cast<long double>(f));
  FUZZ_CHECK(diff <= half * (1 + 1e-12L) + std::fabs(static_cast<long double>(f)) * 1e-15L,
             "\"%s\" of %.9g is %Lg away", field.c_str(), f, diff);
}

bool hasField(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] == '#') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  float f;
  std::memcpy(&f, data, sizeof f);
  checkNumberText(f);
  for (const char* p : {"####.##", "#######.##", "+#.###", " ## ", "### "}) checkField(p, f);

  std::string_view pattern(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (pattern.size() > 64) pattern = pattern.substr(0, 64);
  try {
    std::string r = usingField(pattern, f);
    FUZZ_CHECK(hasField(pattern), "a pattern without a field was laid out");
    FUZZ_CHECK(r.size() <= pattern.size() + 32, "a field of %zu bytes", r.size());
  } catch (const ErrorStop& e) {
    FUZZ_CHECK(e.code == errInvalid && !hasField(pattern), "error %d for the pattern", e.code);
  }
  return 0;
}
