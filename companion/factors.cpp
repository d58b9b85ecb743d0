/*
 * Turns the bytes of a results file into coordinates, makes the texts such a file is written with,
 * and decides which point names may be shown beside it. Parsing cuts the bytes into tokens, checks
 * the three counts of the first line, then stores the numbers four to a point. The parsed counts
 * are what a names file is then held against: first the number of names, then the counts of the
 * table it records, then the digest of the table beside the results. Malformed results end in a
 * Failure, while doubtful names may end in no more than a warning.
 */
#include "companion/factors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/namesfile.h"
#include "common/numbers.h"
#include "companion/i18n.h"
#include "companion/numberform.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\r' || c == '\n'; }

struct Token {
  std::string_view text;
  std::size_t end;  // offset just after it
};

// The texts are views into `s`, so its buffer must outlive them. A run of separators counts as one
// and no empty token is made: "3  4" gives tokens ending at 1 and 4. A last token with no
// separator after it ends at s.size(), which is how parseFactorFile notices a number cut short.
std::vector<Token> tokens(std::string_view s, bool (*separator)(char)) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && separator(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !separator(s[i])) ++i;
    if (i > start) out.push_back(Token{s.substr(start, i - start), i});
  }
  return out;
}

// Keeps an error message readable whatever bytes the file holds: at most 24 of them are quoted,
// and a byte outside printable ASCII is written in hexadecimal, so byte 7 shows as \x07.
std::string shown(std::string_view token) {
  std::string out;
  for (char c : token.substr(0, 24)) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127) out.push_back(c);
    else out += "\\x" + std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15];
  }
  if (token.size() > 24) out += "...";
  return "\"" + out + "\"";
}

// A count of line 1: a whole number within reason.
int countOf(std::string_view token, const std::string& source, const char* what, int most) {
  std::optional<double> v = parseNumberText(token);
  if (!v) throw Failure(source + ": " + fill(_("line 1: the {} {} is not a number"), {_(what), shown(token)}));
  // Tested while the value is still a double, because converting one out of int's range is
  // undefined. NaN is caught by the first comparison, as it differs from itself, and infinity by
  // the upper limit.
  if (*v != std::floor(*v) || *v < 1 || *v > most)
    throw Failure(source + ": " + fill(_("line 1: the {} {} is not a whole number from 1 to {}"),
                                       {_(what), shown(token), std::to_string(most)}));
  return static_cast<int>(*v);
}

}  // namespace

FactorFile parseFactorFile(std::string_view bytes, const std::string& source) {
  if (bytes.empty()) throw Failure(source + ": " + _("the file is empty"));
  std::size_t lineEnd = bytes.find('\n');
  if (lineEnd == std::string_view::npos)
    throw Failure(source + ": " + _("line 1 has no line end: the file is cut short or is not a results file"));
  std::string_view first = bytes.substr(0, lineEnd);
  // isBlank does not count CR as a separator, so the CR of a CR LF ending would otherwise stay in
  // the tokens and spoil the factor count.
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  std::vector<Token> head = tokens(first, isBlank);
  if (head.size() != 3)
    throw Failure(source + ": " + fill(_("line 1 should hold the row count, the column count and 4; it holds {}"),
                                       {counted(head.size(), N_("{} item"), N_("{} items"))}));
  FactorFile f;
  // The analysis takes at most 50 rows and 30 columns; meridot-ca writes
  // larger files, up to the counts the names file records.
  f.rows = countOf(head[0].text, source, N_("row count"), mostFactorFileCount);
  f.columns = countOf(head[1].text, source, N_("column count"), mostFactorFileCount);
  std::optional<double> k = parseNumberText(head[2].text);
  if (!k || *k != factorsInFile)
    throw Failure(source + ": " + fill(_("line 1: the factor count should be 4, not {}"), {shown(head[2].text)}));

  std::string_view rest = bytes.substr(lineEnd + 1);
  std::vector<Token> numbers = tokens(rest, isSpace);
  // Lies between 8 (one row, one column) and 7999992, as countOf has bounded both counts. Since it
  // is never 0, `numbers` cannot be empty once the two size checks below have passed, and
  // numbers.back() may be read.
  const std::size_t expected = static_cast<std::size_t>(factorsInFile) * static_cast<std::size_t>(f.points());
  // Describes the place of the number with 0-based index n. With 2 rows, n = 9 is point 9 / 4 + 1
  // = 3, which is past the rows and so column 1, and factor 9 % 4 + 1 = 2: coordinate 10.
  auto where = [&](std::size_t n) {
    std::size_t point = n / factorsInFile + 1;
    std::string what = point <= static_cast<std::size_t>(f.rows)
                           ? fill(_("row {}"), {std::to_string(point)})
                           : fill(_("column {}"), {std::to_string(point - static_cast<std::size_t>(f.rows))});
    return fill(_("coordinate {} ({}, factor {})"),
                {std::to_string(n + 1), what, std::to_string(n % factorsInFile + 1)});
  };
  // Room for the points the file holds, not for more that its counts may claim.
  f.coords.resize(std::min(static_cast<std::size_t>(f.points()), numbers.size() / factorsInFile + 1));
  // Stopping at `expected` keeps the index inside coords when the file has numbers over. When it
  // has too few, the one extra entry of the resize takes a last, incomplete point: 5 numbers for
  // 1000 claimed points make 5 / 4 + 1 = 2 entries. The totals are compared after the loop, so a
  // malformed number is reported first, with its place.
  for (std::size_t n = 0; n < numbers.size() && n < expected; ++n) {
    std::optional<double> v = parseNumberText(numbers[n].text);
    if (!v) throw Failure(source + ": " + where(n) + ": " + fill(_("{} is not a number"), {shown(numbers[n].text)}));
    // Must come before the cast below, as a double beyond float's range has no defined conversion.
    if (std::fabs(*v) > std::numeric_limits<float>::max())
      throw Failure(source + ": " + where(n) + ": " + fill(_("{} is out of range"), {shown(numbers[n].text)}));
    f.coords[n / factorsInFile][n % factorsInFile] = static_cast<float>(*v);
  }
  if (numbers.size() < expected)
    throw Failure(source + ": " +
                  fill(_("the file is cut short: it holds {} of the {} coordinates of {} and {}"),
                       {std::to_string(numbers.size()), std::to_string(expected),
                        counted(static_cast<std::size_t>(f.rows), N_("{} row"), N_("{} rows")),
                        counted(static_cast<std::size_t>(f.columns), N_("{} column"), N_("{} columns"))}));
  if (numbers.size() > expected)
    throw Failure(source + ": " +
                  fill(_("{} more numbers than the {} coordinates of {} and {}"),
                       {std::to_string(numbers.size() - expected), std::to_string(expected),
                        counted(static_cast<std::size_t>(f.rows), N_("{} row"), N_("{} rows")),
                        counted(static_cast<std::size_t>(f.columns), N_("{} column"), N_("{} columns"))}));
  f.coords.resize(static_cast<std::size_t>(f.points()));
  // Every number text ends with a blank: a file that stops right after a digit
  // was cut in the middle of its last number.
  if (numbers.back().end == rest.size())
    throw Failure(source + ": " + _("the file is cut short in the middle of its last coordinate"));
  return f;
}

std::string factorFileFirstLine(std::size_t rows, std::size_t columns) {
  std::string s;
  // Each count after the first starts at a multiple of 14: a text of 3 characters is followed by
  // 11 blanks. One that ends exactly on a multiple gets 14 more, so two counts never touch.
  for (float count : {static_cast<float>(rows), static_cast<float>(columns), static_cast<float>(factorsInFile)}) {
    if (!s.empty()) s.append(14 - s.size() % 14, ' ');
    s += meridot::numberText(count);
  }
  return s + "\r\n";
}

// Narrowed first, so that the text is that of the single-precision value parseFactorFile stores.
std::string factorFileNumber(double value) { return meridot::numberText(static_cast<float>(value)); }

FactorFile readFactorFile(const fs::path& path) {
  return parseFactorFile(readWholeFile(path), path.string());
}

fs::path namesFileFor(const fs::path& factorFile) {
  return findIgnoringCase(withExtension(factorFile, ".NOM"));
}

namespace {

std::string tableOf(int rows, int columns) {
  return fill(_("a table of {} and {}"), {counted(static_cast<std::size_t>(rows), N_("{} row"), N_("{} rows")),
                                          counted(static_cast<std::size_t>(columns), N_("{} column"), N_("{} columns"))});
}

// What the table NAME.MAT beside `factorFile` says of names recorded for `named`.
struct TableCheck {
  std::string otherTable;  // why the names belong to another table, if they do
  std::string unchecked;   // why they could not be checked, if they could not
};

// At most one field of the result is set, and both empty means that the digests agree. Only a
// table with the results' own counts but another digest shows the names to be wrong; one that is
// absent, unreadable or of another size proves nothing about them and goes to `unchecked`.
TableCheck checkAgainstTable(const fs::path& factorFile, const FactorFile& results, const TableRecord& named,
                             const std::string& namesSource) {
  const fs::path table = findIgnoringCase(withExtension(factorFile, ".MAT"));
  const auto cannot = [&](const std::string& why) {
    return TableCheck{"", fill(_("{} could not be checked against its table: {}"), {namesSource, why})};
  };
  std::error_code ec;
  if (!fs::exists(table, ec)) return cannot(fill(_("{} is not beside {}"), {table.string(), factorFile.string()}));
  TableRecord found;
  try {
    found = readTableRecord(table.string(), results.rows, results.columns);
  } catch (const ErrorStop& e) {
    return cannot(fill(_("{} cannot be read (error {})"), {table.string(), std::to_string(e.code)}));
  }
  if (found.rows != results.rows || found.columns != results.columns)
    return cannot(fill(_("{} is {}, not the table of {}"),
                       {table.string(), tableOf(found.rows, found.columns), factorFile.string()}));
  if (found.digest != named.digest)
    return {fill(_("{} names another table than {} (its digest {}, the table's {})"),
                 {namesSource, table.string(), digestText(named.digest), digestText(found.digest)}),
            ""};
  return {};
}

}  // namespace

// The checks form one chain, so the first that applies settles the outcome and later ones may rely
// on it: the table record is used only once it is known to be present. A text in `problem` rejects
// the names, while `warning` alone keeps them. `warning` is assigned only when there is something
// to say, so an earlier text in it would survive.
std::vector<std::string> loadPointNames(const fs::path& factorFile, const std::optional<fs::path>& explicitFile,
                                        const FactorFile& results, std::string& warning, bool* recordsTheTable) {
  if (recordsTheTable) *recordsTheTable = false;
  fs::path file = explicitFile ? *explicitFile : namesFileFor(factorFile);
  std::error_code ec;
  // Having no names file is an ordinary case and gives no warning. An explicit path is not tested
  // here but goes straight on to be read.
  if (!explicitFile && !fs::exists(file, ec)) return {};
  NamesFile names;
  std::string problem;  // why the names do not belong to the results
  std::string hint;     // what the user can do about it
  try {
    names = parseNamesFile(readWholeFile(file));
  } catch (const Failure& e) {
    // For a file found beside the results, the message is kept instead and leaves by the same way
    // as a mismatch, at the end.
    if (explicitFile) throw;
    problem = e.what();
  }
  const std::size_t count = names.names.size();
  if (!problem.empty()) {
    // A file beside the results that cannot be read: nothing more to check.
  } else if (static_cast<int>(count) != results.points()) {
    problem = fill(_("{} holds {}, but {} has {} points"), {file.string(), counted(count, N_("{} name"), N_("{} names")),
                                                            factorFile.string(), std::to_string(results.points())});
  } else if (!names.table) {
    // A list written by hand or by an older version: given by name, it is the user's word.
    if (!explicitFile)
      warning = fill(_("{} does not record the table it names (an older file), so it could not be checked against "
                       "{}; its names are used"),
                     {file.string(), factorFile.string()});
  } else if (names.table->rows != results.rows || names.table->columns != results.columns) {
    problem = fill(_("{} names the points of {}, but {} is the results of {}"),
                   {file.string(), tableOf(names.table->rows, names.table->columns), factorFile.string(),
                    tableOf(results.rows, results.columns)});
  } else if (TableCheck check = checkAgainstTable(factorFile, results, *names.table, file.string());
             !check.otherTable.empty()) {
    problem = check.otherTable;
    hint = " " + fill(_("(naming the points again in the analysis renews {}: Enter keeps each name it shows)"),
                      {file.filename().string()});
  } else if (!check.unchecked.empty()) {
    // `check` was declared in the condition two branches up and stays in scope through the rest of
    // the chain.
    warning = fill(_("{}; its names are used, as their counts fit"), {check.unchecked});
  } else if (recordsTheTable) {
    *recordsTheTable = true;
  }
  if (problem.empty()) return std::move(names.names);
  if (explicitFile) throw Failure(problem);
  warning = fill(_("{}: the points are shown by number"), {problem}) + hint;
  return {};
}

}  // namespace meridot::companion
