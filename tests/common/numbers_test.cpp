// Number text, number reading, pattern fields and whole-number conversion.
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <string>

namespace meridot {
namespace {

// The error number an action stops with, or -1 when it ends normally.
int stopCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const ErrorStop& stop) {
    return stop.code;
  }
  return -1;
}

float fromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// ---------------------------------------------------------------- numberText

struct TextCase {
  float value;
  const char* text;
};

TEST(NumberText, WritesSignDigitsAndOneTrailingBlank) {
  const TextCase cases[] = {
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {1.0f, " 1 "},
      {-7.0f, "-7 "},
      {2.5f, " 2.5 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {0.1f, " .1000000014901161 "},
      {1.0f / 3.0f, " .3333333432674408 "},
      {123.456f, " 123.4560012817383 "},
      {100.0f, " 100 "},
      {12345678.0f, " 12345678 "},
      {16777217.0f, " 16777216 "},  // 2^24 + 1 is held as 2^24
      {9999999198822400.0f, " 9999999198822400 "},  // largest whole float below 10^16
      {0.0625f, " 6.25E-002 "},
      {-0.0625f, "-6.25E-002 "},
      {0.05f, " 5.000000074505806E-002 "},
      {0.09f, " 9.000000357627869E-002 "},
      {1e16f, " 1.000000027256422E+016 "},
      {1e20f, " 1.000000020040877E+020 "},
      {FLT_MAX, " 3.402823466385289E+038 "},
      {-FLT_MAX, "-3.402823466385289E+038 "},
      {FLT_MIN, " 1.175494350822288E-038 "},
      {fromBits(1), " 1.401298464324817E-045 "},  // smallest subnormal
      {9999.996f, " 9999.99609375 "},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << "value " << c.value;
}

// Floats whose exact value has exactly 17 significant digits, the last a 5:
// the 16th digit is kept when even and raised when odd.
TEST(NumberText, RoundsExactHalvesToEven) {
  const TextCase cases[] = {
      {std::ldexp(65537.0f, -16), " 1.000015258789062 "},   // 1.0000152587890625
      {std::ldexp(65539.0f, -16), " 1.000045776367188 "},   // 1.0000457763671875
      {std::ldexp(8192003.0f, -13), " 1000.000366210938 "},  // 1000.0003662109375
      {std::ldexp(13109.0f, -17), " .1000137329101562 "},   // 0.10001373291015625
      {std::ldexp(13111.0f, -17), " .1000289916992188 "},   // 0.10002899169921875
      {std::ldexp(2623.0f, -18), " 1.000595092773438E-002 "},  // 0.010005950927734375
      {std::ldexp(1.0f, -23), " 1.192092895507812E-007 "},  // 1.1920928955078125E-7
      {-std::ldexp(1.0f, -23), "-1.192092895507812E-007 "},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << "value " << c.value;
}

// Over random floats: the text has one of the three allowed forms, the form
// follows the magnitude, and the digits are those of a 16-digit conversion of
// the exact value done by the C library.
TEST(NumberText, FormAndDigitsOverRandomFloats) {
  const std::regex whole(R"([ -](0|[1-9][0-9]*) )");
  const std::regex fixed(R"([ -]([1-9][0-9]*)?\.[0-9]*[1-9] )");
  const std::regex scientific(R"([ -][1-9](\.[0-9]*[1-9])?E[-+][0-9]{3} )");
  std::mt19937 random(20240611);
  std::uniform_int_distribution<uint32_t> bits;
  int checked = 0;
  while (checked < 100000) {
    float x = fromBits(bits(random));
    if (!std::isfinite(x)) continue;
    ++checked;
    std::string text = numberText(x);
    double magnitude = std::fabs(static_cast<double>(x));
    EXPECT_EQ(text[0], x < 0 ? '-' : ' ') << text;
    if (magnitude < 1e16 && magnitude == std::trunc(magnitude)) {
      ASSERT_TRUE(std::regex_match(text, whole)) << text;
      continue;
    }
    bool isFixed = magnitude >= 0.1 && magnitude < 1e16;
    ASSERT_TRUE(std::regex_match(text, isFixed ? fixed : scientific)) << text;

    char reference[64];
    std::snprintf(reference, sizeof reference, "%.15e", magnitude);
    std::string refDigits = std::string(1, reference[0]) + std::string(reference + 2, 15);
    int refExponent = std::atoi(reference + 18);
    std::string digits;
    int exponent;
    if (isFixed) {
      std::size_t point = text.find('.');
      std::string integer = text.substr(1, point - 1);
      std::string fraction = text.substr(point + 1, text.size() - point - 2);
      digits = integer + fraction;
      exponent = integer.empty() ? -1 : static_cast<int>(integer.size()) - 1;
    } else {
      std::size_t e = text.find('E');
      for (std::size_t i = 1; i < e; ++i)
        if (text[i] != '.') digits += text[i];
      exponent = std::atoi(text.c_str() + e + 1);
    }
    ASSERT_LE(digits.size(), 16u) << text;
    digits.append(16 - digits.size(), '0');
    ASSERT_EQ(digits, refDigits) << text << " vs " << reference;
    ASSERT_EQ(exponent, refExponent) << text << " vs " << reference;
  }
}

// ---------------------------------------------------------------- readNumber

struct ReadCase {
  const char* text;
  std::size_t pos;
  long double value;
  std::size_t end;
};

void expectReads(const ReadCase& c) {
  NumberRead r = readNumber(c.text, c.pos);
  EXPECT_EQ(r.value, c.value) << '"' << c.text << "\" from " << c.pos;
  EXPECT_EQ(r.end, c.end) << '"' << c.text << "\" from " << c.pos;
}

TEST(ReadNumber, DecimalForms) {
  const ReadCase cases[] = {
      {"12abc", 0, 12.0L, 2},
      {"7", 0, 7.0L, 1},
      {"+1.5", 0, 1.5L, 4},
      {"-42", 0, -42.0L, 3},
      {"5.", 0, 5.0L, 2},
      {".5", 0, 0.5L, 2},
      {"-.25", 0, -0.25L, 4},
      {" .5 ", 1, 0.5L, 3},
      {"1.5.3", 0, 1.5L, 3},
      {"1 2", 0, 1.0L, 1},
      {"3;4", 0, 3.0L, 1},
      {"ab12cd", 2, 12.0L, 4},
      {"0.1", 0, 0.1L, 3},  // kept in extended precision, not yet single
      {"16777217", 0, 16777217.0L, 8},
      {"1D2", 0, 100.0L, 3},
      {"1d-2", 0, 0.01L, 4},
      {"2.5e+3x", 0, 2500.0L, 6},
      {"-4E1", 0, -40.0L, 4},
      {"1E0000000000005", 0, 1e5L, 15},  // leading zeros of the exponent
      {"1E39", 0, 1e39L, 4},
      {"0.5E307", 0, 5e306L, 7},  // the power is 306: the exponent minus one fraction digit
      {"1E306", 0, 1e306L, 5},
      {"1E-306", 0, 1e-306L, 6},
      {"123456789012345678", 0, 123456789012345678.0L, 18},
      {"000000000000000001", 0, 1.0L, 18},
      {"0.00000000000000001", 0, 1e-17L, 19},
      {"12345678901234567.8", 0, 12345678901234567.8L, 19},
  };
  for (const auto& c : cases) expectReads(c);
}

TEST(ReadNumber, TextThatIsNoNumberReadsZeroConsumingAtMostTheSign) {
  const ReadCase cases[] = {
      {"abc", 0, 0.0L, 0},
      {"", 0, 0.0L, 0},
      {"5", 1, 0.0L, 1},
      {"5", 9, 0.0L, 9},
      {".", 0, 0.0L, 0},
      {"-.", 0, 0.0L, 1},
      {"-x", 0, 0.0L, 1},
      {"+,5", 0, 0.0L, 1},
      {"+", 0, 0.0L, 1},
      {"E5", 0, 0.0L, 0},
      {" 5", 0, 0.0L, 0},   // blanks are skipped by the callers, not here
      {"\t5", 0, 0.0L, 0},
      {"0x10", 0, 0.0L, 1},  // "0", then "x" stops it
      {"inf", 0, 0.0L, 0},
      {"nan", 0, 0.0L, 0},
  };
  for (const auto& c : cases) expectReads(c);
}

TEST(ReadNumber, AnExponentLetterWithoutDigitsReadsZeroButIsConsumed) {
  const ReadCase cases[] = {
      {"1E", 0, 0.0L, 2},
      {"1E+", 0, 0.0L, 3},
      {"1e-x", 0, 0.0L, 3},
      {"2D", 0, 0.0L, 2},
      {"-12345678901234567890E", 0, 0.0L, 22},
  };
  for (const auto& c : cases) expectReads(c);
}

// However many digits a number is written with, and however far its exponent
// reaches, it reads as its value: leading zeros, long fractions and powers of
// ten beyond the double range included.
TEST(ReadNumber, ReadsTheValueWhateverTheDigitsAndTheExponent) {
  const ReadCase cases[] = {
      {"1234567890123456789", 0, 1234567890123456789.0L, 19},  // 19 digits
      {"0000000000000000001", 0, 1.0L, 19},                   // leading zeros
      {"0.000000000000000001", 0, 1e-18L, 20},
      {"123456789.0123456789", 0, 123456789.0123456789L, 20},
      {"1234567.8901234567890123", 0, 1234567.8901234567890123L, 24},
      {"9999999999999999999999999999999999999999", 0,
       9999999999999999999999999999999999999999.0L, 40},
      {"-9999999999999999999999999999999999999999", 0,
       -9999999999999999999999999999999999999999.0L, 41},
      {"1.00000000000000000000000000000000000001", 0, 1.0L, 40},
      {"2.00000000000000000000000000000000000001e-1", 0, 0.2L, 43},
      {"1E307", 0, 1e307L, 5},
      {"1E-307", 0, 1e-307L, 6},
      {"1.0E-306", 0, 1e-306L, 8},
      {"10E-307", 0, 1e-306L, 7},
      {"1E325", 0, 1e325L, 5},
      {"1E400", 0, 1e400L, 5},
      {"-1E400", 0, -1e400L, 6},
      {"1E-400", 0, 1e-400L, 6},
      {"1.00000000000000000E325", 0, 1e325L, 23},
      {"123456789012345678901234567890E4000", 0, 123456789012345678901234567890E4000L, 35},
      {"0.000000000000000000000000000000000000001E-4900", 0, 1E-4939L, 47},
      {"0E99999999999999999999", 0, 0.0L, 22},
      {"1E-99999999999999999999", 0, 0.0L, 23},
  };
  for (const auto& c : cases) expectReads(c);
  // Beyond the extended range: infinite, which no store accepts.
  for (const char* text : {"1E5000", "1E99999999999999999999", "-1E99999999999999999999"}) {
    NumberRead r = readNumber(text);
    EXPECT_TRUE(std::isinf(r.value)) << text << " reads " << r.value;
    EXPECT_EQ(std::signbit(r.value), text[0] == '-') << text;
    EXPECT_EQ(r.end, std::string_view(text).size()) << text;
  }
}

// Random numbers of 1 to 60 digits, with a point anywhere, leading zeros and
// exponents up to the ends of the extended range, read as the C library reads
// the same text (the exponent letter D written as E): one rounding of the exact
// decimal value, whatever its length.
TEST(ReadNumber, LongNumbersReadAsTheLibraryReadsTheirText) {
  std::mt19937_64 random(11);
  auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
  for (int i = 0; i < 200000; ++i) {
    std::string text = below(3) == 0 ? "-" : below(2) ? "+" : "";
    int digits = 1 + (below(2) ? below(18) : below(60));
    int point = below(digits + 2) - 1;  // -1: no point
    int zeros = below(4) == 0 ? below(digits) : 0;
    for (int k = 0; k < digits; ++k) {
      if (k == point) text += '.';
      text += k < zeros ? '0' : static_cast<char>('0' + below(10));
    }
    if (point == digits) text += '.';
    std::string library = text;
    if (below(3)) {
      int exponent = below(2) ? below(5100) : below(400);
      const char* letter = below(2) ? "E" : "D";
      const char* sign = below(2) ? "-" : below(2) ? "+" : "";
      text += std::string(letter) + sign + std::to_string(exponent);
      library += std::string("e") + sign + std::to_string(exponent);
    }
    NumberRead r = readNumber(text + ",5");
    long double want = std::strtold(library.c_str(), nullptr);
    ASSERT_EQ(r.end, text.size()) << text;
    ASSERT_TRUE(r.value == want && std::signbit(r.value) == std::signbit(want))
        << text << " reads " << r.value << ", the library " << want;
  }
}

TEST(ReadNumber, OtherBasesAreSixteenBitSigned) {
  const ReadCase cases[] = {
      {"&H10", 0, 16.0L, 4},
      {"&hff", 0, 255.0L, 4},
      {"&H7FFF", 0, 32767.0L, 6},
      {"&H8000", 0, -32768.0L, 6},
      {"&HFFFF", 0, -1.0L, 6},
      {"&H0000FFFF", 0, -1.0L, 10},
      {"&H10000", 0, 0.0L, 7},
      {"&HFFFFFFFFFFFFFFFFFFFF1", 0, 0.0L, 23},
      {"&HFG", 0, 15.0L, 3},
      {"&O17", 0, 15.0L, 4},
      {"&q17", 0, 15.0L, 4},
      {"&17", 0, 15.0L, 3},
      {"&177777", 0, -1.0L, 7},
      {"&O1000000", 0, 0.0L, 9},
      {"&178", 0, 15.0L, 3},
      {"&B101", 0, 5.0L, 5},
      {"&b102", 0, 2.0L, 4},
      {"&B1111111111111111", 0, -1.0L, 18},
      {"&B10000000000000000", 0, 0.0L, 19},
      {"x&H10", 1, 16.0L, 5},
      // No digit of the base after the prefix: no number at all.
      {"&", 0, 0.0L, 0},
      {"&H", 0, 0.0L, 0},
      {"&HG", 0, 0.0L, 0},
      {"&B2", 0, 0.0L, 0},
      {"&8", 0, 0.0L, 0},
      {"&X1", 0, 0.0L, 0},
  };
  for (const auto& c : cases) expectReads(c);
}

// The result is the extended value nearest to the decimal value itself (the
// compiler's rounding of the same literal), not a double widened afterwards.
TEST(ReadNumber, ConvertsToTheNearestExtendedValue) {
  const struct {
    const char* text;
    long double value;
  } cases[] = {
      {"1.00000000000000001", 1.00000000000000001L},  // 1 in double
      {"123456789012345678E5", 123456789012345678E5L},
      {"-9.87654321098765432E-280", -9.87654321098765432E-280L},
      {"3.14159265358979324", 3.14159265358979324L},
      {"0.1E-305", 0.1E-305L},
  };
  for (const auto& c : cases) {
    long double value = readNumber(c.text).value;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_NE(value, static_cast<long double>(static_cast<double>(c.value))) << c.text;
  }
}

TEST(NumberFromText, StoresInSinglePrecision) {
  EXPECT_EQ(numberFromText("0.1"), 0.1f);
  EXPECT_EQ(numberFromText("16777217"), 16777216.0f);
  EXPECT_EQ(numberFromText("-.25xyz"), -0.25f);
  EXPECT_EQ(numberFromText("abc"), 0.0f);
  EXPECT_EQ(numberFromText("3.4028235E38"), FLT_MAX);  // below the rounding threshold
  EXPECT_EQ(numberFromText("-3.4028235E38"), -FLT_MAX);
  EXPECT_EQ(numberFromText("1E-50"), 0.0f);  // too small: 0 without an error
  EXPECT_EQ(numberFromText("1E-40"), 1e-40f);  // subnormal
}

TEST(NumberFromText, TooLargeForSinglePrecisionIsError6) {
  for (const char* text : {"1E39", "-1E39", "3.4028236E38", "1E306", "99999999999999999E289", "1E307",
                           "1E400", "-1E400", "1E5000", "1E99999999999999999999",
                           "1234567890123456789E30", "9999999999999999999999999999999999999999"})
    EXPECT_EQ(stopCode([&] { (void)numberFromText(text); }), errOverflow) << text;
  // Too small for single precision: 0, without an error; a based number too
  // large for 16 bits reads as 0 too.
  for (const char* text : {"1E-400", "-1E-400", "1E-99999999999999999999", "&H7FFF1",
                           "0.00000000000000000000000000000000000000000000000001"})
    EXPECT_EQ(stopCode([&] { EXPECT_EQ(numberFromText(text), 0.0f) << text; }), -1) << text;
  // Either side of the largest float, written with many digits.
  EXPECT_EQ(numberFromText("340282350000000000000000000000000000000.000000000000001"), FLT_MAX);
  EXPECT_EQ(stopCode([] { (void)numberFromText("340282360000000000000000000000000000000.0000000000001"); }),
            errOverflow);
}

// numberText of any finite float reads back, through readNumber and the store,
// to the same float bit for bit, the whole text but its trailing blank consumed.
TEST(NumberText, ReadsBackToTheSameFloat) {
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> whole(-20000000, 20000000);
  int checked = 0;
  auto check = [&](float x) {
    if (!std::isfinite(x) || (x == 0 && std::signbit(x))) return;  // -0 prints as 0
    ++checked;
    std::string text = numberText(x);
    std::size_t start = text[0] == ' ' ? 1 : 0;
    NumberRead r = readNumber(text, start);
    ASSERT_EQ(r.end, text.size() - 1) << text;
    float back = store(r.value);
    ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(x)) << text;
  };
  for (int i = 0; i < 60000; ++i) {
    check(fromBits(bits(random)));  // every magnitude, E-notation mostly
    float u = unit(random);
    check(u);                  // ".ddd" texts
    check(-u);                 // "-.ddd" texts
    check(u * 0.1f);           // below 0.1: E-002 and smaller
    check(static_cast<float>(whole(random)));
    check(static_cast<float>(whole(random)) + 0.5f);
  }
  for (float x : {FLT_MAX, -FLT_MAX, FLT_MIN, fromBits(1), fromBits(0x80000001u), 0.1f,
                  0.09f, std::nextafter(0.1f, 0.0f), 1e16f, std::nextafter(1e16f, 0.0f)})
    check(x);
  EXPECT_GT(checked, 300000);
}

// ---------------------------------------------------------------- usingField

struct FieldCase {
  const char* pattern;
  float value;
  const char* text;
};

TEST(UsingField, PatternsOfThePrograms) {
  const FieldCase cases[] = {
      {"####.##", 0.0f, "   0.00"},
      {"####.##", 12.345f, "  12.35"},
      {"####.##", 99.995f, " 100.00"},
      {"####.##", -0.5f, "  -0.50"},
      {"####.##", 1234.5f, "1234.50"},
      {"####.##", -1234.5f, "%-1234.5"},
      {"####.##", 9999.996f, "%9999.99609375"},  // rounds up to 10000.00
      {"####.##", 0.996f, "   1.00"},  // carry out of the fraction makes the integer digit
      {"####.##", 1e16f, "%1.000000027256422E+016"},
      {"####.##", 0.0625f, "   0.06"},
      {"####.##", 0.005f, "   0.00"},  // held as 4.999999888241291E-003
      {"#######.##", 12345.678f, "  12345.68"},
      {"#######.##", -9999999.0f, "%-9999999"},
      {"+#.###", 0.5f, "+0.500"},
      {"+#.###", -0.0004f, "-0.000"},
      {"+#.###", 12.5f, "%12.5"},
      {"+#.###", 0.0f, "+0.000"},
      {"+#.###", -0.0f, "+0.000"},
      {"+#.###", -0.5f, "-0.500"},
      {"+#.###", 9.9996f, "%9.999600410461426"},
      {"+#.###", 1e-36f, "+0.000"},
      {"+#.###", -1e-36f, "-0.000"},
      {"+#.###", -5e-37f, "+0.000"},  // exponent -37: counts as 0, so no sign
      {"+#.###", -1e-37f, "+0.000"},
      {"### ", 2.5f, "  3 "},
      {"### ", -123.0f, "%-123 "},
      {"### ", -0.4f, " -0 "},
      {"### ", 999.5f, "%999.5 "},
      {" ## ", 7.0f, "  7 "},
      {" ## ", 100.0f, " %100 "},
      {" ## ", 99.5f, " %99.5 "},
      {" ## ", -9.0f, " -9 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(usingField(c.pattern, c.value), c.text) << '"' << c.pattern << "\" " << c.value;
}

// Halves go away from zero on the decimal digits, unlike printf.
TEST(UsingField, RoundsHalvesAwayFromZero) {
  const FieldCase cases[] = {
      {"###", 0.5f, "  1"},
      {"###", 0.4f, "  0"},
      {"###", 2.5f, "  3"},
      {"###", 3.5f, "  4"},
      {"###", -2.5f, " -3"},
      {"###", -0.5f, " -1"},
      {"#.##", 0.125f, "0.13"},   // exact binary half
      {"#.##", -0.125f, "%-.125"},
      {"##.##", -0.125f, "-0.13"},
      {"#.##", 2.675f, "2.67"},   // 2.674999952316284
      {"#.#", 0.05f, "0.1"},      // 5.000000074505806E-002
  };
  for (const auto& c : cases)
    EXPECT_EQ(usingField(c.pattern, c.value), c.text) << '"' << c.pattern << "\" " << c.value;
}

TEST(UsingField, FieldShapesAndLiterals) {
  const FieldCase cases[] = {
      {".##", 0.5f, ".50"},        // no integer position: no 0 before the point
      {".##", 1.5f, "%1.5"},
      {"+.##", 0.25f, "+.25"},
      {"x=##.#;", 3.25f, "x= 3.3;"},
      {"[+###]", 5.0f, "[  +5]"},
      {"ab#c#", 4.0f, "ab4c#"},    // the field ends at the first literal
      {"a+b##", 4.0f, "a+b 4"},    // a "+" not followed by the field is a literal
  };
  for (const auto& c : cases)
    EXPECT_EQ(usingField(c.pattern, c.value), c.text) << '"' << c.pattern << "\" " << c.value;
}

TEST(UsingField, PatternWithoutFieldIsError5) {
  for (const char* pattern : {"", "abc", "+", ".", "+."})
    EXPECT_EQ(stopCode([&] { (void)usingField(pattern, 1.0f); }), errInvalid) << pattern;
}

// ---------------------------------------------------------------- toWhole

TEST(ToWhole, NearestWithHalvesToEven) {
  const struct {
    long double value;
    int expected;
  } cases[] = {
      {2.5L, 2},   {3.5L, 4},    {-2.5L, -2},  {0.5L, 0},   {1.5L, 2},
      {-0.5L, 0},  {-1.5L, -2},  {2.4999L, 2}, {2.5001L, 3}, {-2.5001L, -3},
      {0.0L, 0},   {7.0L, 7},    {-7.0L, -7},
      {0.5L + 0x1p-60L, 1},  // just above a half in extended precision
      {32767.4L, 32767},     {-32768.5L, -32768}, {-32767.5L, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(toWhole(c.value), c.expected) << c.value;
}

TEST(ToWhole, OutOfRangeIsError6) {
  for (long double v : {32767.5L, 32768.0L, -32768.6L, -32769.0L, 1e30L, -1e30L,
                        std::numeric_limits<long double>::infinity(),
                        -std::numeric_limits<long double>::infinity(),
                        std::numeric_limits<long double>::quiet_NaN()})
    EXPECT_EQ(stopCode([&] { (void)toWhole(v); }), errOverflow) << v;
}

}  // namespace
}  // namespace meridot
