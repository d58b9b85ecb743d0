#include "companion/spreadsheet.h"

#include <algorithm>

#include "common/errors.h"
#include "common/files.h"
#include "common/tablefile.h"
#include "companion/numberform.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

std::string shownCell(std::string_view cell) {
  std::string out;
  for (char c : cell.substr(0, 30)) out.push_back(static_cast<unsigned char>(c) < 32 ? ' ' : c);
  return "\"" + out + (cell.size() > 30 ? "...\"" : "\"");
}

const char* separatorName(char c) {
  switch (c) {
    case ',': return "comma";
    case ';': return "semicolon";
    case '\t': return "tab";
    default: return "separator";
  }
}

// Spreadsheet column letters: 1 is A, 27 is AA.
std::string columnLetters(std::size_t n) {
  std::string s;
  for (; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

std::string cellPlace(const CsvRecord& r, std::size_t field) {
  return "line " + std::to_string(r.line) + ", column " + std::to_string(field + 1) + " (" +
         columnLetters(field + 1) + ")";
}

bool isNumberCell(const std::string& cell, char separator) {
  float v;
  if (parseCellNumber(cell, false, v) != CellNumber::NotANumber) return true;
  return separator != ',' && parseCellNumber(cell, true, v) != CellNumber::NotANumber;
}

bool isBlankText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

std::vector<CsvRecord> splitCsv(std::string_view text, char separator, const std::string& source) {
  std::vector<CsvRecord> records;
  std::size_t i = 0;
  int line = 1;
  const std::size_t n = text.size();
  auto atLineEnd = [&](std::size_t k) { return k < n && (text[k] == '\r' || text[k] == '\n'); };
  auto skipLineEnd = [&]() {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    ++i;
    ++line;
  };
  while (i < n) {
    CsvRecord rec;
    rec.line = line;
    for (;;) {
      std::string field;
      // Blanks before an opening quote belong to no field.
      std::size_t k = i;
      while (k < n && text[k] == ' ') ++k;
      if (k < n && text[k] == '"') {
        const int opened = line;
        i = k + 1;
        for (;;) {
          if (i >= n)
            throw Failure(source + ": line " + std::to_string(opened) +
                          ": a field opened with a double quote is never closed");
          char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (c == '\n' || (c == '\r' && !(i + 1 < n && text[i + 1] == '\n'))) ++line;
          field.push_back(c);
          ++i;
        }
        while (i < n && text[i] == ' ') ++i;
        if (i < n && text[i] != separator && !atLineEnd(i))
          throw Failure(source + ": line " + std::to_string(line) +
                        ": text after the closing double quote of a field");
      } else {
        while (i < n && text[i] != separator && !atLineEnd(i)) {
          if (text[i] == '"')
            throw Failure(source + ": line " + std::to_string(line) +
                          ": a double quote inside a field that does not start with one");
          field.push_back(text[i++]);
        }
      }
      rec.fields.push_back(std::move(field));
      if (i < n && text[i] == separator) {
        ++i;
        continue;
      }
      break;
    }
    if (i < n) skipLineEnd();
    records.push_back(std::move(rec));
  }
  // Empty lines at the end (a last line end, or a few more) are no records.
  while (!records.empty() && records.back().fields.size() == 1 && isBlankText(records.back().fields[0]))
    records.pop_back();
  return records;
}

CsvTable readCsvTable(std::string_view bytes, const CsvOptions& options, const std::string& source) {
  CsvTable t;
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    throw Failure(source + ": the file is UTF-16 text; save it as CSV (UTF-8, or plain CSV) instead");
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    t.byteOrderMarkSkipped = true;
  }
  if (isBlankText(bytes)) throw Failure(source + ": the file is empty: there is no table in it");

  // The separator: the first of semicolon, tab and comma that cuts every line
  // into the same number of fields, two at least.
  std::vector<CsvRecord> records;
  std::vector<char> candidates = options.separator ? std::vector<char>{*options.separator}
                                                   : std::vector<char>{';', '\t', ','};
  // When no separator cuts the file cleanly, the problem told is that of the
  // separator the file holds most of.
  std::optional<Failure> problem;
  std::size_t problemCount = 0;
  std::vector<CsvRecord> widest;
  char widestSeparator = candidates.back();
  std::size_t widestCount = 0;
  bool found = false;
  for (char sep : candidates) {
    std::vector<CsvRecord> r;
    try {
      r = splitCsv(bytes, sep, source);
    } catch (const Failure& e) {
      std::size_t count = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), sep));
      if (!problem || count > problemCount) {
        problem = e;
        problemCount = count;
      }
      continue;
    }
    std::size_t width = r.empty() ? 0 : r[0].fields.size();
    bool even = std::all_of(r.begin(), r.end(), [&](const CsvRecord& x) { return x.fields.size() == width; });
    if (even && width >= 2) {
      records = std::move(r);
      t.separator = sep;
      found = true;
      break;
    }
    std::size_t most = 0;
    for (const CsvRecord& x : r) most = std::max(most, x.fields.size());
    if (most > widestCount || (widestCount == 0 && widest.empty())) {
      widestCount = most;
      widest = std::move(r);
      widestSeparator = sep;
    }
  }
  if (!found) {
    if (widest.empty()) {
      if (problem) throw *problem;
      throw Failure(source + ": the file is empty: there is no table in it");
    }
    records = std::move(widest);
    t.separator = widestSeparator;
  }
  // Every line must have as many fields as the first.
  const std::size_t width = records[0].fields.size();
  for (const CsvRecord& r : records)
    if (r.fields.size() != width)
      throw Failure(source + ": line " + std::to_string(r.line) + " has " + std::to_string(r.fields.size()) +
                    (r.fields.size() == 1 ? " field" : " fields") + " but line " +
                    std::to_string(records[0].line) + " has " + std::to_string(width) + " (separator: " +
                    separatorName(t.separator) + "): every row of the table needs the same number of cells");

  // Names: a first row with text in it is a header, a first column with text in it holds names.
  auto isNumber = [&](const std::string& cell) { return isNumberCell(cell, t.separator); };
  auto hasText = [&](const std::string& cell) { return !isBlankText(cell) && !isNumber(cell); };
  t.header = options.header ? *options.header
                            : std::any_of(records[0].fields.begin() + (width > 1 ? 1 : 0),
                                          records[0].fields.end(), hasText);
  if (options.rowNames) {
    t.hasRowNames = *options.rowNames;
  } else {
    t.hasRowNames = false;
    for (std::size_t r = t.header ? 1 : 0; r < records.size(); ++r)
      if (hasText(records[r].fields[0])) t.hasRowNames = true;
    // Names down the side and an empty corner: the first row names the
    // columns, even when those names are numbers (years, say).
    if (!options.header && t.hasRowNames && width > 1 && isBlankText(records[0].fields[0])) t.header = true;
  }
  const std::size_t firstRow = t.header ? 1 : 0, firstField = t.hasRowNames ? 1 : 0;
  if (records.size() <= firstRow || width <= firstField)
    throw Failure(source + ": the file holds names but no numbers");

  t.rows = static_cast<int>(records.size() - firstRow);
  t.columns = static_cast<int>(width - firstField);
  if (t.header)
    for (std::size_t f = firstField; f < width; ++f) t.columnNames.push_back(records[0].fields[f]);
  if (t.hasRowNames)
    for (std::size_t r = firstRow; r < records.size(); ++r) t.rowNames.push_back(records[r].fields[0]);
  for (std::size_t r = firstRow; r < records.size(); ++r) {
    for (std::size_t f = firstField; f < width; ++f) {
      const std::string& cell = records[r].fields[f];
      float v = 0;
      CellNumber kind = parseCellNumber(cell, false, v);
      if (kind == CellNumber::NotANumber && t.separator != ',') {
        kind = parseCellNumber(cell, true, v);
        if (kind != CellNumber::NotANumber) t.decimalComma = true;
      }
      if (kind == CellNumber::OutOfRange)
        throw Failure(source + ": " + cellPlace(records[r], f) + ": " + shownCell(cell) +
                      " is too large for the table (single precision)");
      if (kind == CellNumber::NotANumber) {
        if (isBlankText(cell))
          throw Failure(source + ": " + cellPlace(records[r], f) +
                        " is empty: every cell of the table needs a number (0 for none)");
        throw Failure(source + ": " + cellPlace(records[r], f) + ": " + shownCell(cell) +
                      " is not a number: the table must hold numbers only");
      }
      t.values.push_back(v);
    }
  }
  constexpr int mostCount = 32767;  // the suite reads the counts as 16-bit whole numbers
  if (t.rows > mostCount || t.columns > mostCount)
    throw Failure(source + ": the table is too large for the suite's table files");

  if (options.transpose) {
    std::vector<float> v(t.values.size());
    for (int i = 0; i < t.rows; ++i)
      for (int j = 0; j < t.columns; ++j)
        v[static_cast<std::size_t>(j) * static_cast<std::size_t>(t.rows) + static_cast<std::size_t>(i)] =
            t.values[static_cast<std::size_t>(i) * static_cast<std::size_t>(t.columns) + static_cast<std::size_t>(j)];
    t.values = std::move(v);
    std::swap(t.rows, t.columns);
    std::swap(t.rowNames, t.columnNames);
    std::swap(t.header, t.hasRowNames);
  }
  return t;
}

void writeTableFile(const CsvTable& table, const fs::path& path) {
  FileChannels files;
  try {
    files.open(1, path.string(), 'O');
    writeStackedHeader(files, 1, static_cast<float>(table.rows), static_cast<float>(table.columns));
    for (float v : table.values) writeValueLine(files, 1, v);
    files.close(1);
  } catch (const ErrorStop& e) {
    files.abandonAll();
    const char* why = e.code == errDiskFull         ? "the disk is full"
                      : e.code == errAccess         ? "permission denied"
                      : e.code == errPathNotFound   ? "no such folder"
                      : e.code == errFileNotFound   ? "no such folder"
                      : e.code == errWriteProtected ? "read-only file system"
                                                    : "error";
    throw Failure(path.string() + ": cannot be written (" + why + ", " + std::to_string(e.code) + ")");
  }
}

std::string namesFileBytes(const CsvTable& table, int& unmapped) {
  std::string out;
  auto add = [&](const std::vector<std::string>& names, int count) {
    for (int k = 0; k < count; ++k) {
      if (static_cast<std::size_t>(k) < names.size()) {
        std::string_view name = names[static_cast<std::size_t>(k)];
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        out += textToCp437(name, unmapped);
      }
      out += "\r\n";
    }
  };
  add(table.rowNames, table.rows);
  add(table.columnNames, table.columns);
  return out;
}

std::vector<std::string> analysisNotes(const CsvTable& t) {
  std::vector<std::string> notes;
  const bool rowsFit = t.rows >= 5 && t.rows <= 50, columnsFit = t.columns >= 5 && t.columns <= 30;
  if (!rowsFit || !columnsFit) {
    std::string note = "the analysis (VOLTRIX2) takes 5 to 50 rows and 5 to 30 columns; this table has " +
                       std::to_string(t.rows) + (t.rows == 1 ? " row and " : " rows and ") +
                       std::to_string(t.columns) + (t.columns == 1 ? " column" : " columns");
    if (t.columns > 30 && t.columns <= 50 && t.rows >= 5 && t.rows <= 30) note += " (--transpose would make it fit)";
    notes.push_back(note);
  }
  if (std::any_of(t.values.begin(), t.values.end(), [](float v) { return v < 0; }))
    notes.push_back("the table holds negative values, which the analysis refuses");
  return notes;
}

namespace {

std::string csvField(const std::string& s, char separator) {
  if (s.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string guardedName(const std::string& name) {
  if (!name.empty() && std::string_view("=+-@\t\r").find(name[0]) != std::string_view::npos) return "'" + name;
  return name;
}

std::string coordinatesCsv(const FactorFile& file, const std::vector<std::string>& names,
                           const CoordinateCsvOptions& o) {
  std::string out;
  if (o.byteOrderMark) out += "\xEF\xBB\xBF";
  const std::string sep(1, o.separator);
  out += "kind" + sep + "id" + sep + "name";
  for (int a = 1; a <= factorsInFile; ++a) out += sep + "F" + std::to_string(a);
  out += "\r\n";
  for (int k = 1; k <= file.points(); ++k) {
    out += file.isRow(k) ? "row" : "column";
    out += sep + std::to_string(k) + sep;
    if (static_cast<std::size_t>(k) <= names.size()) {
      const std::string& name = names[static_cast<std::size_t>(k - 1)];
      out += csvField(o.rawNames ? name : guardedName(name), o.separator);
    }
    for (float v : file.coords[static_cast<std::size_t>(k - 1)]) {
      std::string text = shortestText(v);
      if (o.decimalComma) std::replace(text.begin(), text.end(), '.', ',');
      out += sep + text;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace meridot::companion
