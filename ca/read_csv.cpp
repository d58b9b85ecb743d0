// The CSV reader: a plain table of numbers read at once, its lines shared
// between threads; anything else (quotes, other separators, decimal commas,
// faults to name) by the spreadsheet reader.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "ca/read_csv.h"
#include "ca/reading.h"
#include "ca/table.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using namespace reading;

namespace {

// A byte a plain file holds nowhere: the spreadsheet reader would cut its
// lines otherwise (quotes, other separators, a carriage return that is no
// part of a line end, the end-of-text mark).
bool outOfPlain(char c) { return c == '"' || c == '\t' || c == ';' || c == '\r' || c == '\x1A'; }

bool plainName(std::string_view name) { return std::none_of(name.begin(), name.end(), outOfPlain); }

// The lines of a text, one more after the last line end when text follows it.
std::size_t linesIn(std::string_view text) {
  const auto ends = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The first row's name must be text beyond doubt, so that the file surely has
// names down its side.
bool surelyAName(std::string_view name) {
  const unsigned char c = static_cast<unsigned char>(name[0]);
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80 || c == '_';
  return letter && std::string_view("iInN").find(name[0]) == std::string_view::npos;
}

// What a part of the body gives: its rows' names, and the bytes of them
// that are no character.
struct PartNames {
  std::vector<std::string> names;
  int unmapped = 0;
};

// The cells of a line after its row name into `row`; false for a line out
// of the plain form. A count (digits alone) is read as it is scanned.
bool readPlainCells(const char* cell, const char* lineEnd, std::ptrdiff_t columns, double absent, double* row) {
  for (std::ptrdiff_t j = 0;; ++j) {
    if (j >= columns) return false;
    const char* q = cell;
    std::uint64_t whole = 0;
    while (q < lineEnd && static_cast<unsigned char>(*q - '0') < 10) whole = whole * 10 + static_cast<std::uint64_t>(*q++ - '0');
    if (q > cell && q - cell <= 15 && (q == lineEnd || *q == ',')) {
      row[j] = static_cast<double>(whole);
    } else {
      while (q < lineEnd && *q != ',') ++q;
      if (q == cell || (q - cell == 2 && cell[0] == 'N' && cell[1] == 'A')) row[j] = absent;
      else if (!plainNumber(cell, q, row[j])) return false;
    }
    if (q == lineEnd) return j + 1 == columns;
    cell = q + 1;
  }
}

// The lines of a part of the body, each a row name and its numbers, into the
// rows of the table from `row` on; false for a line out of the plain form.
// The rows go through a few held row by row, then into the table's columns a
// cache line at a time.
bool readPlainRows(std::string_view text, std::ptrdiff_t row, Table& t, Missing missing, PartNames& out) {
  const double absent = missing == Missing::AsZero ? 0.0 : std::numeric_limits<double>::quiet_NaN();
  constexpr std::ptrdiff_t held = 8;
  std::vector<double> rows(static_cast<std::size_t>(held * t.columns));
  std::ptrdiff_t first = row, filled = 0;
  auto putInPlace = [&] {
    for (std::ptrdiff_t j = 0; j < t.columns; ++j)
      for (std::ptrdiff_t r = 0; r < filled; ++r) t.dense(first + r, j) = rows[static_cast<std::size_t>(r * t.columns + j)];
    first += filled;
    filled = 0;
  };
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* next = lineEnd ? lineEnd + 1 : end;
    if (!lineEnd) lineEnd = end;
    if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    const char* comma = p;
    while (comma < lineEnd && *comma != ',') ++comma;
    if (comma == lineEnd || comma == p || first + filled >= t.rows) return false;
    const std::string_view name(p, static_cast<std::size_t>(comma - p));
    if (!plainName(name) || (first + filled == 0 && !surelyAName(name))) return false;
    out.names.push_back(companion::textToUtf8(name, out.unmapped));
    if (!readPlainCells(comma + 1, lineEnd, t.columns, absent, rows.data() + filled * t.columns)) return false;
    if (++filled == held) putInPlace();
    p = next;
  }
  putInPlace();
  return true;
}

// The header of a plain file: an empty corner, then the column names.
bool readPlainHeader(std::string_view header, Table& t) {
  if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
  if (header.empty() || header[0] != ',' || !plainName(header)) return false;
  for (std::size_t p = 1; p <= header.size();) {
    std::size_t q = header.find(',', p);
    if (q == std::string_view::npos) q = header.size();
    t.columnNames.push_back(companion::textToUtf8(header.substr(p, q - p), t.unmappedNameBytes));
    p = q + 1;
  }
  t.columns = static_cast<std::ptrdiff_t>(t.columnNames.size());
  return true;
}

}  // namespace

std::optional<Table> readPlainCsv(std::string_view bytes, const std::string& source, Missing missing,
                                  WorkerPool& pool, const Sharing& sharing) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) >= 0xEF) return std::nullopt;
  while (!bytes.empty() && bytes.back() == '\n') {
    bytes.remove_suffix(1);
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  }
  const std::size_t headerEnd = std::min(bytes.find('\n'), bytes.size());
  Table t;
  t.source = source;
  if (!readPlainHeader(bytes.substr(0, headerEnd), t)) return std::nullopt;
  const std::string_view body = bytes.substr(std::min(headerEnd + 1, bytes.size()));
  const std::vector<std::size_t> cut =
      cutAtLineEnds(body, partsFor(body.size(), static_cast<std::size_t>(pool.size()), sharing));
  const std::size_t parts = cut.size() - 1;
  // The rows of each part counted first, so that each part reads its own
  // rows straight into the table.
  std::vector<std::ptrdiff_t> firstRow(parts + 1, 0);
  runParts(pool, parts, [&](int k) {
    const auto p = static_cast<std::size_t>(k);
    firstRow[p + 1] = static_cast<std::ptrdiff_t>(linesIn(body.substr(cut[p], cut[p + 1] - cut[p])));
  });
  for (std::size_t p = 0; p < parts; ++p) firstRow[p + 1] += firstRow[p];
  t.rows = firstRow[parts];
  // A cell takes a byte at least, its separator: a table larger than the
  // text can hold is not made.
  if (t.rows < 1 || t.columns < 1 || static_cast<double>(t.rows) * static_cast<double>(t.columns) > static_cast<double>(body.size()))
    return std::nullopt;
  t.dense.resize(t.rows, t.columns);
  std::vector<PartNames> names(parts);
  std::atomic<bool> plain{true};
  runParts(pool, parts, [&](int k) {
    const auto p = static_cast<std::size_t>(k);
    if (plain && !readPlainRows(body.substr(cut[p], cut[p + 1] - cut[p]), firstRow[p], t, missing, names[p])) plain = false;
  });
  if (!plain) return std::nullopt;
  t.rowNames.reserve(static_cast<std::size_t>(t.rows));
  for (PartNames& part : names) {
    for (std::string& name : part.names) t.rowNames.push_back(std::move(name));
    t.unmappedNameBytes += part.unmapped;
  }
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  return t;
}

namespace {

// Any other CSV file, by the spreadsheet reader, every cell in double precision.
Table readSpreadsheetCsv(const fs::path& path, const std::string& source, Missing missing) {
  companion::CsvOptions options;
  options.reading = companion::CsvReading::ExactValues;
  companion::CsvTable csv = companion::readCsvTable(path, options, source);
  Table t;
  t.source = source;
  t.rows = csv.rows;
  t.columns = csv.columns;
  t.dense.resize(t.rows, t.columns);
  for (std::ptrdiff_t i = 0; i < t.rows; ++i)
    for (std::ptrdiff_t j = 0; j < t.columns; ++j) {
      double v = csv.exactValues[static_cast<std::size_t>(i * t.columns + j)];
      if (std::isnan(v)) {
        // A missing value: the analysis tells whether it may stand there.
        t.dense(i, j) = missing == Missing::AsZero ? 0.0 : v;
        continue;
      }
      // Records span one line each unless a quoted name holds a line end.
      checkCellAt(v, [&] { return cellPlace(source, i + 1 + (csv.header ? 1 : 0), j + 1 + (csv.hasRowNames ? 1 : 0), i, j); });
      t.dense(i, j) = v;
    }
  t.rowNames = std::move(csv.rowNames);
  t.columnNames = std::move(csv.columnNames);
  t.unmappedNameBytes = csv.unmappedNameBytes;
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  return t;
}

}  // namespace

Table readCsvFile(const fs::path& path, const std::string& source, Missing missing, const Sharing& sharing) {
  std::error_code ec;
  const std::uintmax_t bytes = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
  WorkerPool pool(ec ? 1 : threadsForText(bytes, sharing));
  std::optional<Table> plain;
  if (std::optional<WholeText> whole = readWholeRegularFile(path, pool))
    plain = readPlainCsv(whole->text(), source, missing, pool, sharing);
  else
    plain = readPlainCsv(companion::readWholeFile(path), source, missing, pool, sharing);
  if (plain) return std::move(*plain);
  return readSpreadsheetCsv(path, source, missing);
}

}  // namespace meridot::ca
