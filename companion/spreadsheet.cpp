#include "companion/spreadsheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/files.h"
#include "common/matrix.h"
#include "common/namesfile.h"
#include "common/numbers.h"
#include "common/tablefile.h"
#include "companion/i18n.h"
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
    case ',': return _("comma");
    case ';': return _("semicolon");
    case '\t': return _("tab");
    default: return _("separator");
  }
}

// Spreadsheet column letters: 1 is A, 27 is AA.
std::string columnLetters(std::size_t n) {
  std::string s;
  for (; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

std::string cellPlace(const CsvRecord& r, std::size_t field) {
  return fill(_("line {}, column {} ({})"),
              {std::to_string(r.line), std::to_string(field + 1), columnLetters(field + 1)});
}

// The number in a cell: with a decimal point, or, with a separator other than
// ',', a decimal comma (comma says which was read).
CellNumber readCell(const std::string& cell, char separator, float& v, bool& comma) {
  comma = false;
  CellNumber kind = parseCellNumber(cell, false, v);
  if (kind == CellNumber::NotANumber && separator != ',') {
    kind = parseCellNumber(cell, true, v);
    comma = kind != CellNumber::NotANumber;
  }
  return kind;
}

bool isNumberCell(const std::string& cell, char separator) {
  float v;
  bool comma;
  return readCell(cell, separator, v, comma) != CellNumber::NotANumber;
}

// A value as the suite's reader gives it back from the table file, which
// holds its number text.
float storedValue(float v) {
  std::string text = numberText(v);  // a sign or a blank, the number, a blank
  if (text.front() == ' ') text.erase(0, 1);
  text.pop_back();
  return numberFromText(text);
}

}  // namespace

// ---- the table ----

namespace {

// What the first pass over the bytes finds: how many of each separator the
// file holds, and whether it holds anything but blanks.
struct FileSurvey {
  std::size_t semicolons = 0, tabs = 0, commas = 0;
  bool blankOnly = true;
  std::size_t count(char separator) const {
    return separator == ';' ? semicolons : separator == '\t' ? tabs : commas;
  }
};

// A file opened for reading, closed when it goes out of scope.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Refuses UTF-16 text and skips a UTF-8 byte order mark (noted in t), given
// the first block of the file; returns the rest of that block.
std::string_view startOfFile(std::string_view block, CsvTable& t, const std::string& source) {
  const std::string head(block.substr(0, 3));
  if (head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF')))
    throw Failure(source + ": " + _("the file is UTF-16 text; save it as CSV (UTF-8, or plain CSV) instead"));
  if (head == "\xEF\xBB\xBF") {
    t.skip = 3;
    t.byteOrderMarkSkipped = true;
    block.remove_prefix(3);
  }
  return block;
}

// One pass over the bytes, a block at a time: the start of the file checked,
// the separators counted; refuses a file of blanks only.
FileSurvey surveyFile(CsvTable& t, const std::string& source) {
  FileSurvey survey;
  const OpenFile in{::open(t.file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw Failure(source + ": " + fill(_("cannot be read ({})"), {std::strerror(errno)}));
  std::string block(blockSizeFor(in.fd), '\0');
  for (bool firstBlock = true;; firstBlock = false) {
    ssize_t n;
    do {
      n = ::read(in.fd, block.data(), block.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw Failure(source + ": " + _("read error") + " (" + std::strerror(errno) + ")");
    if (n == 0) break;
    std::string_view b(block.data(), static_cast<std::size_t>(n));
    if (firstBlock) b = startOfFile(b, t, source);
    for (char c : b) {
      survey.semicolons += c == ';';
      survey.tabs += c == '\t';
      survey.commas += c == ',';
    }
    if (survey.blankOnly) survey.blankOnly = isBlankText(b);
  }
  if (survey.blankOnly) throw Failure(source + ": " + _("the file is empty: there is no table in it"));
  return survey;
}

// A cell with something in it that is no number.
bool hasText(const std::string& cell, char separator) {
  return !isBlankText(cell) && !isNumberCell(cell, separator);
}

// What a pass over the file with one separator finds.
struct Shape {
  std::size_t width = 0;     // fields of the first record
  std::size_t most = 0;      // fields of the widest record
  std::size_t records = 0;
  bool even = true;          // every record as wide as the first
  int unevenLine = 0;        // the first record that is not
  std::size_t unevenFields = 0;
  int firstLine = 0;
  std::vector<std::string> first;  // the fields of the first record
  bool textDownTheSide = false;    // text in the first field of a record after the first
};

// The shape of the records the file holds when cut with this separator;
// a Failure from the reader when the file cannot be cut with it.
Shape shapeOf(const CsvTable& t, char separator, const std::string& source) {
  Shape shape;
  CsvReader reader(t.file, separator, source, t.skip);
  CsvRecord r;
  while (reader.next(r)) {
    const std::size_t n = r.fields.size();
    if (shape.records == 0) {
      shape.width = n;
      shape.first = r.fields;
      shape.firstLine = r.line;
    } else {
      if (n != shape.width && shape.even) {
        shape.even = false;
        shape.unevenLine = r.line;
        shape.unevenFields = n;
      }
      if (!shape.textDownTheSide && hasText(r.fields[0], separator)) shape.textDownTheSide = true;
    }
    shape.most = std::max(shape.most, n);
    ++shape.records;
  }
  return shape;
}

// The separator (into t) and the shape it gives: the first of semicolon, tab
// and comma (or the one given) that cuts every line into the same number of
// fields, two at least; else the one that gives the widest record. When none
// gives a record, the problem told is that of a separator the reader refused
// (the one the file holds most of), or else that the file is empty.
Shape chooseSeparator(CsvTable& t, const FileSurvey& survey, const CsvOptions& options, const std::string& source) {
  const std::vector<char> candidates = options.separator ? std::vector<char>{*options.separator}
                                                         : std::vector<char>{';', '\t', ','};
  std::optional<Failure> problem;
  std::size_t problemCount = 0;
  std::optional<Shape> widest;
  char widestSeparator = candidates.back();
  for (char sep : candidates) {
    Shape shape;
    try {
      shape = shapeOf(t, sep, source);
    } catch (const Failure& e) {
      if (!problem || survey.count(sep) > problemCount) {
        problem = e;
        problemCount = survey.count(sep);
      }
      continue;
    }
    if (shape.even && shape.width >= 2) {
      t.separator = sep;
      return shape;
    }
    if (!widest || shape.most > widest->most) {
      widest = std::move(shape);
      widestSeparator = sep;
    }
  }
  if (!widest || widest->records == 0) {
    if (problem) throw *problem;
    throw Failure(source + ": " + _("the file is empty: there is no table in it"));
  }
  t.separator = widestSeparator;
  return std::move(*widest);
}

// Refuses a table whose lines do not all have as many fields as the first.
void checkWidth(const Shape& shape, char separator, const std::string& source) {
  if (shape.even) return;
  throw Failure(source + ": " +
                fill(_("line {} has {} but line {} has {} (separator: {}): every row of the table needs the same "
                       "number of cells"),
                     {std::to_string(shape.unevenLine),
                      counted(shape.unevenFields, N_("{} field"), N_("{} fields")),
                      std::to_string(shape.firstLine), std::to_string(shape.width), separatorName(separator)}));
}

// Whether the table has a header and row names (into t), as given or found:
// a first row with text in it is a header, a first column with text in it
// holds names.
void findNames(CsvTable& t, const Shape& shape, const CsvOptions& options) {
  const std::size_t width = shape.width;
  const char sep = t.separator;
  t.header = options.header ? *options.header
                            : std::any_of(shape.first.begin() + (width > 1 ? 1 : 0), shape.first.end(),
                                          [&](const std::string& c) { return hasText(c, sep); });
  if (options.rowNames) {
    t.hasRowNames = *options.rowNames;
  } else {
    t.hasRowNames = shape.textDownTheSide || (!t.header && hasText(shape.first[0], sep));
    // Names down the side and an empty corner: the first row names the
    // columns, even when those names are numbers (years, say).
    if (!options.header && t.hasRowNames && width > 1 && isBlankText(shape.first[0])) t.header = true;
  }
}

// The table's rows, columns and column names (into t); refuses a table
// without numbers, or one too large for the suite's files when asked.
void sizeTable(CsvTable& t, const Shape& shape, const CsvOptions& options, const std::string& source) {
  const std::size_t firstRow = t.header ? 1 : 0, firstField = t.hasRowNames ? 1 : 0;
  const std::size_t width = shape.width;
  if (shape.records <= firstRow || width <= firstField)
    throw Failure(source + ": " + _("the file holds names but no numbers"));
  constexpr std::size_t mostCount = 32767;  // the suite reads the counts as 16-bit whole numbers
  if (options.reading == CsvReading::SuiteCounts && (shape.records - firstRow > mostCount || width - firstField > mostCount))
    throw Failure(source + ": " + _("the table is too large for the suite's table files"));
  t.rows = static_cast<int>(shape.records - firstRow);
  t.columns = static_cast<int>(width - firstField);
  if (t.header)
    for (std::size_t f = firstField; f < width; ++f) t.columnNames.push_back(textToUtf8(shape.first[f], t.unmappedNameBytes));
}

// The number in a cell; a decimal comma is taken with a separator other than
// ',' (comma says so). Refuses a cell that is empty, too large or no number,
// telling its place.
// Refuses a cell that holds no number, telling its place.
[[noreturn]] void refuseNotANumber(const CsvRecord& r, std::size_t f, const std::string& source) {
  const std::string& cell = r.fields[f];
  if (isBlankText(cell))
    throw Failure(source + ": " +
                  fill(_("{} is empty: every cell of the table needs a number (0 for none)"), {cellPlace(r, f)}));
  throw Failure(source + ": " + cellPlace(r, f) + ": " +
                fill(_("{} is not a number: the table must hold numbers only"), {shownCell(cell)}));
}

float cellValue(const CsvRecord& r, std::size_t f, char separator, bool& comma, const std::string& source) {
  const std::string& cell = r.fields[f];
  float v = 0;
  const CellNumber kind = readCell(cell, separator, v, comma);
  if (kind == CellNumber::OutOfRange)
    throw Failure(source + ": " + cellPlace(r, f) + ": " +
                  fill(_("{} is too large for the table (single precision)"), {shownCell(cell)}));
  if (kind == CellNumber::NotANumber) refuseNotANumber(r, f, source);
  return v;
}

// The number in a cell in double precision, as cellValue reads it but for
// its range (any finite double); NA or an empty cell is NaN.
double exactCellValue(const CsvRecord& r, std::size_t f, char separator, bool& comma, const std::string& source) {
  const std::string& cell = r.fields[f];
  double v = 0;
  comma = false;
  CellNumber kind = parseCellNumber(cell, false, v);
  if (kind == CellNumber::NotANumber && separator != ',') {
    kind = parseCellNumber(cell, true, v);
    comma = kind != CellNumber::NotANumber;
  }
  if (kind == CellNumber::Number) return v;
  std::string_view text = cell;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text == "NA") return std::nan("");
  if (kind == CellNumber::OutOfRange)
    throw Failure(source + ": " + cellPlace(r, f) + ": " + fill(_("{} is too large for a double"), {shownCell(cell)}));
  refuseNotANumber(r, f, source);
}

// Every cell checked and the row names kept (into t), with what the cells
// show (decimal comma, negative values); kept too: the values of a table to
// transpose, the exact values when asked, and the digest of a table with
// names that is not transposed.
void readCells(CsvTable& t, const CsvOptions& options, const std::string& source) {
  const std::size_t firstRow = t.header ? 1 : 0, firstField = t.hasRowNames ? 1 : 0;
  const std::size_t width = firstField + static_cast<std::size_t>(t.columns);
  const std::size_t cells = static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.columns);
  if (t.transposed) t.values.reserve(cells);
  // The digest goes into the names file: only a table with names needs it.
  const bool named = t.hasNames();
  TableDigest digest(t.rows, t.columns);
  const bool exact = options.reading == CsvReading::ExactValues;
  if (exact) t.exactValues.reserve(cells);
  CsvReader reader(t.file, t.separator, source, t.skip);
  CsvRecord r;
  std::size_t records = 0;
  for (std::size_t k = 0; reader.next(r); ++k) {
    // The shape was read from the file already: a file that changed since
    // could hold fewer fields or more records than the table has.
    if (r.fields.size() != width || ++records > firstRow + static_cast<std::size_t>(t.rows))
      throw Failure(source + ": " + _("the file changed while it was read"));
    if (k < firstRow) continue;
    if (t.hasRowNames) t.rowNames.push_back(textToUtf8(r.fields[0], t.unmappedNameBytes));
    for (std::size_t f = firstField; f < width; ++f) {
      bool comma = false;
      if (exact && !t.transposed) {
        const double value = exactCellValue(r, f, t.separator, comma, source);
        if (comma) t.decimalComma = true;
        if (value < 0) t.negative = true;
        t.exactValues.push_back(value);
        continue;
      }
      const float v = cellValue(r, f, t.separator, comma, source);
      if (comma) t.decimalComma = true;
      if (v < 0) t.negative = true;
      if (t.transposed) t.values.push_back(v);
      else if (named) digest.add(storedValue(v));
      if (exact) {
        double value = 0;
        parseCellNumber(r.fields[f], comma, value);
        t.exactValues.push_back(value);
      }
    }
  }
  if (records != firstRow + static_cast<std::size_t>(t.rows))
    throw Failure(source + ": " + _("the file changed while it was read"));
  if (!t.transposed && named) t.digest = digest.record().digest;
}

// Turns a table read to transpose: rows become columns, with their names; the
// values stay as read (the table's columns one after the other), and the
// digest of a table with names is that of the turned table.
void transposeTable(CsvTable& t) {
  std::swap(t.rows, t.columns);
  std::swap(t.rowNames, t.columnNames);
  std::swap(t.header, t.hasRowNames);
  if (!t.hasNames()) return;
  TableDigest turned(t.rows, t.columns);
  const std::size_t rows = static_cast<std::size_t>(t.rows), columns = static_cast<std::size_t>(t.columns);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < columns; ++j) turned.add(storedValue(t.values[j * rows + i]));
  t.digest = turned.record().digest;
}

}  // namespace

CsvTable readCsvTable(const fs::path& file, const CsvOptions& options, const std::string& source) {
  CsvTable t;
  t.file = file;
  const FileSurvey survey = surveyFile(t, source);
  const Shape shape = chooseSeparator(t, survey, options, source);
  checkWidth(shape, t.separator, source);
  findNames(t, shape, options);
  sizeTable(t, shape, options, source);
  t.transposed = options.transpose;
  readCells(t, options, source);
  if (t.transposed) transposeTable(t);
  return t;
}

bool fitsTheSuite(const CsvTable& t) {
  return (t.rows + 1.0) * (t.columns + 1.0) <= static_cast<double>(TableMatrix::maxValues);
}

void writeTableFile(const CsvTable& table, const fs::path& path) {
  FileChannels files;
  try {
    files.open(1, path.string(), 'O');
    if (table.transposed) {
      const std::size_t rows = static_cast<std::size_t>(table.rows);
      writeTable(files, 1, HeaderForm::stacked, static_cast<float>(table.rows), static_cast<float>(table.columns),
                 [&](int i, int j) {
                   return table.values[static_cast<std::size_t>(j - 1) * rows + static_cast<std::size_t>(i - 1)];
                 });
    } else {
      writeStackedHeader(files, 1, static_cast<float>(table.rows), static_cast<float>(table.columns));
      // Read again from the CSV, checked already.
      const std::size_t firstRow = table.header ? 1 : 0, firstField = table.hasRowNames ? 1 : 0;
      CsvReader reader(table.file, table.separator, table.file.string(), table.skip);
      CsvRecord r;
      std::size_t written = 0;
      for (std::size_t k = 0; reader.next(r); ++k) {
        if (k < firstRow) continue;
        for (std::size_t f = firstField; f < r.fields.size(); ++f) {
          float v = 0;
          bool comma;
          if (readCell(r.fields[f], table.separator, v, comma) == CellNumber::NotANumber)
            throw Failure(table.file.string() + ": " + _("the file changed while it was read"));
          writeValueLine(files, 1, v);
          ++written;
        }
      }
      if (written != static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.columns))
        throw Failure(table.file.string() + ": " + _("the file changed while it was read"));
    }
    files.close(1);
  } catch (const Failure&) {
    files.abandonAll();
    throw;
  } catch (const ErrorStop& e) {
    files.abandonAll();
    throw Failure(path.string() + ": " + fill(_("cannot be written ({})"), {suiteErrorText(e.code)}));
  }
}

std::string namesFileBytes(const CsvTable& table) {
  std::vector<std::string> names;
  auto add = [&](const std::vector<std::string>& given, int count) {
    for (int k = 0; k < count; ++k) {
      std::string_view name;
      if (static_cast<std::size_t>(k) < given.size()) name = given[static_cast<std::size_t>(k)];
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
      std::string utf8(name);
      std::replace(utf8.begin(), utf8.end(), '\t', ' ');  // the names file makes line ends blanks
      names.push_back(utf8);
    }
  };
  add(table.rowNames, table.rows);
  add(table.columnNames, table.columns);
  return meridot::namesFileBytes(TableRecord{table.rows, table.columns, table.digest}, names);
}

std::vector<std::string> analysisNotes(const CsvTable& t) {
  std::vector<std::string> notes;
  const bool rowsFit = t.rows >= 5 && t.rows <= 50, columnsFit = t.columns >= 5 && t.columns <= 30;
  if (!rowsFit || !columnsFit) {
    std::string note = fill(_("the analysis (VOLTRIX2) takes 5 to 50 rows and 5 to 30 columns; this table has {} and {}"),
                            {counted(static_cast<std::size_t>(t.rows), N_("{} row"), N_("{} rows")),
                             counted(static_cast<std::size_t>(t.columns), N_("{} column"), N_("{} columns"))});
    if (t.columns > 30 && t.columns <= 50 && t.rows >= 5 && t.rows <= 30) note += _(" (--transpose would make it fit)");
    notes.push_back(note);
  }
  if (t.negative)
    notes.push_back(_("the table holds negative values, which the analysis refuses"));
  return notes;
}

std::optional<char> separatorNamed(const std::string& s) {
  if (s == "," || s == "comma") return ',';
  if (s == ";" || s == "semicolon") return ';';
  if (s == "tab" || s == "\t" || s == "\\t") return '\t';
  return std::nullopt;
}

void appendCsvField(std::string& out, std::string_view field, char separator) {
  const char quoted[] = {'"', '\r', '\n', separator};
  if (field.find_first_of(std::string_view(quoted, sizeof quoted)) == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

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
      appendCsvField(out, o.rawNames ? name : guardedName(name), o.separator);
    }
    for (float v : file.coords[static_cast<std::size_t>(k - 1)]) {
      char text[shortestTextRoom];
      out += sep;
      out.append(text, writeShortestText(text, v, o.decimalComma));
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace meridot::companion
