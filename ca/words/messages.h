// The analysis's notes, failures and stages in words, with the names of the
// table's points: for meridot-ca and the Python and R modules. English unless
// a language is given; meridot-ca gives its users' (ca/language.h).
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ca/core/notes.h"
#include "ca/core/table.h"

namespace meridot::ca {

// Another language than English: each English text (or pattern, its "{}"
// filled in order) given in that language, one of two by a count, and the
// separator of a number's decimals. A null function keeps the English.
struct Language {
  const char* (*text)(const char* english) = nullptr;
  const char* (*plural)(const char* one, const char* many, unsigned long n) = nullptr;
  char decimalSeparator = '.';
};

// The English text in the language (the catalog's key: each text is marked
// for it by being the last argument of said, or the last two of saidOf, which
// chooses by the count n).
inline const char* said(const Language& l, const char* english) { return l.text ? l.text(english) : english; }
inline const char* saidOf(const Language& l, const char* one, const char* many, std::ptrdiff_t n) {
  const unsigned long count = static_cast<unsigned long>(n < 0 ? 0 : n);
  return l.plural ? l.plural(one, many, count) : count == 1 ? one : many;
}

std::string noteText(const Note& note, const Table& table, const Language& language = {});
std::string failureText(const Failure& failure, const Table& table, const Language& language = {});
std::string stageText(Stage stage, long products, const Language& language = {});

// Points the table does not hold (the lines of a file with no entry), by
// their 1-based numbers in the file with their names, as the notes word the
// points the analysis leaves out: the first few listed, and their count.
struct NamedPoints {
  std::vector<std::pair<std::ptrdiff_t, std::string>> listed;  // at most the first eight
  std::ptrdiff_t count = 0;
};
// "rows 3, 5 and 2 more have a total of zero and are left out".
std::string leftOutText(const NamedPoints& points, bool columns, const Language& language = {});
// "supplementary rows 3, 5: nothing in the active columns, not placed".
std::string notPlacedText(const NamedPoints& points, bool columns, const Language& language = {});

// The most points a note lists; the others are counted.
inline constexpr std::size_t pointsListed = 8;

}  // namespace meridot::ca
