// The table readers of meridot-ca: numbers read as the rules before the quick
// reading read them, to the last bit; the same tables whatever the threads
// and however the text is cut into blocks and parts (inside every kind of
// line); the same faults, at the same lines and columns, whatever the cutting.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ca/matrix_market.h"
#include "ca/read_csv.h"
#include "ca/reading.h"
#include "ca/table.h"
#include "companion/numberform.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

std::uint64_t bitsOf(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The rules the readers followed before the quick number reading, kept here
// as the reference: the plain form (digits, a point and digits, an exponent)
// read by std::from_chars, and the careful one of the suite's number texts
// with nan and inf.
bool referencePlain(std::string_view s, double& v) {
  const char* p = s.data();
  const char* last = p + s.size();
  auto digits = [&] {
    const char* start = p;
    while (p < last && *p >= '0' && *p <= '9') ++p;
    return p > start;
  };
  if (!digits()) return false;
  if (p < last && *p == '.' && (++p, !digits())) return false;
  if (p < last && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < last && (*p == '-' || *p == '+')) ++p;
    if (!digits()) return false;
  }
  if (p != last) return false;
  auto [end, ec] = std::from_chars(s.data(), last, v);
  return ec == std::errc() && end == last;
}

std::optional<double> referenceNumber(std::string_view text) {
  std::string l(text);
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view t = l;
  const std::string_view body = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
  if (body == "nan") return std::nan("");
  if (body == "inf" || body == "infinity") return t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  return companion::parseNumberText(text);
}

std::optional<double> newNumber(std::string_view text) {
  try {
    return reading::numberOf(reading::Word{text, 1, 1}, "t");
  } catch (const companion::Failure&) {
    return std::nullopt;
  }
}

void expectSameNumber(std::string_view text) {
  double mine = 0, theirs = 0;
  const bool plain = reading::plainNumber(text, mine), before = referencePlain(text, theirs);
  EXPECT_EQ(plain, before) << "\"" << text << "\"";
  if (plain && before) {
    EXPECT_EQ(bitsOf(mine), bitsOf(theirs)) << "\"" << text << "\"";
  }
  const std::optional<double> a = newNumber(text), b = referenceNumber(text);
  ASSERT_EQ(a.has_value(), b.has_value()) << "\"" << text << "\"";
  if (a && !(std::isnan(*a) && std::isnan(*b))) {
    EXPECT_EQ(bitsOf(*a), bitsOf(*b)) << "\"" << text << "\"";
  }
}

const char* const numberTexts[] = {
    "0", "1", "12", "007", "123456789012345", "999999999999999", "1234567890123456", "9007199254740993",
    "12345678901234567890123", "0.1", "0.30000000000000004", "3.141592653589793238462643383279",
    "1e5", "1E5", "1e+5", "1e-5", "2.5e-3", "1e0", "1e00000000000000000000001",
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e308", "1e309", "1e400",
    "2.2250738585072014e-308", "2.2250738585072011e-308", "1e-310", "4.9e-324", "4.9406564584124654e-324",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "2e-324", "1e-400", "0e-400", "0e400", "0.000",
    "0.0000000000000000000000000000000000000000000000000000000000001", "00000000000000000000000000001.5",
    // Forms the quick reading leaves to the careful one, or that nothing reads.
    "5.", ".5", ".", "+1", "-1", "-0", "+0.5e1", "-.25", "6.25E-002", "1d5", "1D5", "2.5d-3", "1,5", "1 ", " 1",
    "0x10", "0x1p3", "1e", "1e+", "e5", "1.2.3", "1..2", "", "-", "+", "inf", "-inf", "+INF", "Infinity",
    "nan", "NaN", "-nan", "infinit", "nan(1)", "1_000", "١", "1e5x", "12a",
};

TEST(CaReadingNumbers, TheTableOfTextsReadsAsBeforeToTheLastBit) {
  for (const char* text : numberTexts) expectSameNumber(text);
}

TEST(CaReadingNumbers, RandomDecimalTextsReadAsFromCharsReadsThem) {
  // Digits of every length around the limits of the quick ways (15 digits,
  // 19, 2^53), points anywhere, exponents up to and past the range.
  std::uint64_t state = 20261225;
  auto below = [&](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  for (int k = 0; k < 200000; ++k) {
    std::string s;
    const std::size_t digits = 1 + below(k % 3 == 0 ? 40 : 20);
    for (std::size_t d = 0; d < digits; ++d) s.push_back(static_cast<char>('0' + below(10)));
    if (below(2)) s.insert(1 + below(digits), ".");
    if (!s.empty() && s.back() == '.') s.push_back('5');
    if (below(3) == 0) {
      s += below(2) ? "e" : "E";
      const long e = static_cast<long>(below(700)) - 360;
      s += (e >= 0 && below(2) ? "+" : "") + std::to_string(e);
    }
    expectSameNumber(s);
  }
}

// Two tables the same to the last bit: sizes, numbering, names, cells.
void expectSameTables(const Table& a, const Table& b, const std::string& what) {
  ASSERT_EQ(a.sparse, b.sparse) << what;
  ASSERT_EQ(a.rows, b.rows) << what;
  ASSERT_EQ(a.columns, b.columns) << what;
  EXPECT_EQ(a.fileRows, b.fileRows) << what;
  EXPECT_EQ(a.fileColumns, b.fileColumns) << what;
  EXPECT_EQ(a.rowNumbers, b.rowNumbers) << what;
  EXPECT_EQ(a.columnNumbers, b.columnNumbers) << what;
  EXPECT_EQ(a.rowNames, b.rowNames) << what;
  EXPECT_EQ(a.columnNames, b.columnNames) << what;
  EXPECT_EQ(a.unmappedNameBytes, b.unmappedNameBytes) << what;
  if (a.sparse) {
    const SparseTable &x = a.sparseCells, &y = b.sparseCells;
    ASSERT_EQ(x.nonZeros(), y.nonZeros()) << what;
    EXPECT_TRUE(std::equal(x.outerIndexPtr(), x.outerIndexPtr() + x.outerSize() + 1, y.outerIndexPtr())) << what;
    EXPECT_TRUE(std::equal(x.innerIndexPtr(), x.innerIndexPtr() + x.nonZeros(), y.innerIndexPtr())) << what;
    if (x.nonZeros() > 0) {
      EXPECT_EQ(std::memcmp(x.valuePtr(), y.valuePtr(), static_cast<std::size_t>(x.nonZeros()) * sizeof(double)), 0) << what;
    }
  } else {
    ASSERT_EQ(a.dense.size(), b.dense.size()) << what;
    if (a.dense.size() > 0) {
      EXPECT_EQ(std::memcmp(a.dense.data(), b.dense.data(), static_cast<std::size_t>(a.dense.size()) * sizeof(double)), 0)
          << what;
    }
  }
}

// The ways a text is shared: threads, and blocks and parts from a few bytes
// (cut inside every line) up to the readers' own.
std::vector<Sharing> sharings() {
  std::vector<Sharing> out;
  for (int threads : {3, 8})
    for (auto [block, part] : {std::pair<std::size_t, std::size_t>{0, 0}, {16, 1}, {61, 5}, {200, 13}, {4096, 97}}) {
      // Blocks of a few bytes wake the threads for every line: with three only.
      if (threads > 3 && block > 0 && block < 100) continue;
      Sharing s;
      s.threads = threads;
      s.blockBytes = block;
      s.partBytes = part;
      out.push_back(s);
    }
  return out;
}

std::string shown(const Sharing& s) {
  return " (threads " + std::to_string(s.threads) + ", blocks " + std::to_string(s.blockBytes) + ", parts " +
         std::to_string(s.partBytes) + ")";
}

std::uint64_t state = 7;
std::uint64_t below(std::uint64_t n) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (state >> 33) % n;
}

// A coordinate body of `entries` lines in no order, with repeated cells,
// zeros, decimals, blanks and tabs, CR LF on some lines.
std::string coordinateLines(int rows, int columns, int entries) {
  std::string s;
  for (int k = 0; k < entries; ++k) {
    s += std::to_string(1 + below(static_cast<std::uint64_t>(rows))) + (k % 5 == 0 ? " \t " : " ") +
         std::to_string(1 + below(static_cast<std::uint64_t>(columns))) + " ";
    s += k % 11 == 0 ? "0" : k % 3 ? std::to_string(below(90)) : std::to_string(below(9)) + "." + std::to_string(below(1000)) + "e-1";
    s += k % 7 == 0 ? " \r\n" : "\n";
  }
  return s;
}

// The same with its lines in the order of their rows, as most writers write
// them (the columns of a row in no order, some given twice).
std::string orderedLines(int rows, int columns, int entries) {
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  const std::string text = coordinateLines(rows, columns, entries);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    lines.emplace_back(std::stoull(text.substr(at, end - at)), text.substr(at, end - at));
    at = end;
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& line : lines) out += line.second;
  return out;
}

// Plain coordinate files, each read in parts by the quick reader.
std::vector<std::pair<std::string, std::string>> plainCoordinateFiles() {
  const std::string general = "%%MatrixMarket matrix coordinate real general\n";
  std::string longLine = "2 3 0." + std::string(3000, '7') + "\n";
  std::string blanks = "1" + std::string(500, ' ') + "1\t\t" + std::string(300, ' ') + "4\n";
  return {
      {"crlf.mtx", "%%MatrixMarket matrix coordinate integer general\r\n%c\r\n4 5 6\r\n1 1 2\r\n4 5 3\r\n2 2 1\r\n1 1 1\r\n"
                   "3 1 8\r\n4 4 9\r\n"},
      {"comments.mtx", general + "% one\n%two\n\n% three after a blank line\n3 3 13\n" + coordinateLines(3, 3, 10) + "3 3 1\n1 2 2\n2 1 5"},
      {"symmetric.mtx", "%%MatrixMarket matrix coordinate real symmetric\n4 4 5\n1 1 2\n2 1 1.5\n2 1 0.5\n4 2 4e0\n3 3 0\n"},
      {"long.mtx", general + "3 4 4\n" + longLine + blanks + "3 4 1.25\n1 1 0.5\n"},
      {"empty lines held out.mtx",
       general + "9 9 12\n9 1 1\n5 3 2\n1 9 1\n9 9 4\n5 1 1\n1 3 2\n9 3 1\n5 9 4\n1 1 1\n9 1 2\n5 3 1\n1 9 4\n"},
      {"small.mtx", general + "40 30 500\n" + coordinateLines(40, 30, 500)},
      {"ordered.mtx", general + "60 40 900\n" + orderedLines(60, 40, 900)},
      // Larger than the head read at first: read from the file in blocks.
      {"large.mtx", general + "% large\n300 200 6000\n" + coordinateLines(300, 200, 6000)},
      {"large ordered.mtx", general + "% large\n300 200 6000\n" + orderedLines(300, 200, 6000)},
      // In order but for its last lines: read again in two passes.
      {"ordered but the end.mtx", general + "300 200 6003\n" + orderedLines(300, 200, 6000) + "2 2 1\n1 1 1\n3 3 3"},
  };
}

TEST(CaReadingMatrixMarket, TheQuickReaderGivesTheSameTableWhateverTheSharing) {
  test::TempFolder folder;
  for (const auto& [name, bytes] : plainCoordinateFiles()) {
    folder.write(name, bytes);
    const auto path = folder.path() / name;
    Sharing one;
    one.threads = 1;
    const Table reference = readTable(path, one);
    // The careful reader finds the same cells (a cell given twice summed in
    // another order).
    const Table careful = readMatrixMarket(bytes, name);
    ASSERT_EQ(careful.sparseCells.nonZeros(), reference.sparseCells.nonZeros()) << name;
    EXPECT_LE((Eigen::MatrixXd(careful.sparseCells) - Eigen::MatrixXd(reference.sparseCells)).cwiseAbs().maxCoeff(), 1e-12)
        << name;
    const CoordinateHead head = *readCoordinateHead(bytes, true, name);
    for (const Sharing& s : sharings()) {
      expectSameTables(readTable(path, s), reference, name + shown(s));
      // Straight through the quick reader, over the text and over the file:
      // each of these files is plain.
      WorkerPool pool(s.threads);
      reading::TextBlocks text(std::string_view(bytes).substr(head.bodyStart), pool, s);
      Table quick;
      ASSERT_TRUE(readPlainCoordinates(text, bytes.size() - head.bodyStart, head, pool, name, quick)) << name << shown(s);
      expectSameTables(quick, reference, name + " from its text" + shown(s));
      reading::FileBlocks file(path, head.bodyStart, pool, s);
      ASSERT_TRUE(readPlainCoordinates(file, bytes.size() - head.bodyStart, head, pool, name, quick)) << name << shown(s);
      expectSameTables(quick, reference, name + " from its file" + shown(s));
    }
  }
}

// The message of a refusal, or "" for a table read.
template <typename Read>
std::string refusal(Read&& read) {
  try {
    read();
  } catch (const companion::Failure& e) {
    return e.what();
  }
  return "";
}

TEST(CaReadingMatrixMarket, FaultsAreNamedAtTheSamePlaceWhateverTheSharing) {
  const std::string general = "%%MatrixMarket matrix coordinate real general\n";
  const std::string body = coordinateLines(50, 40, 6000);  // more than the head read at first
  auto afterLines = [&](int n) {
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) at = body.find('\n', at) + 1;
    return at;
  };
  auto with = [&](int line, const std::string& text) {
    std::string b = body;
    return b.insert(afterLines(line), text);
  };
  // Line numbers: the banner, the sizes, then the body's lines.
  struct Fault {
    std::string name, bytes, expected;
  };
  const std::vector<Fault> faults = {
      {"negative", general + "50 40 6001\n" + with(3000, "7 8 -2\n"), "line 3003, column 5: negative value -2"},
      {"word", general + "50 40 6001\n" + with(5999, "7 x 2\n"), "line 6002, column 3: \"x\" is not a number"},
      {"outside", general + "50 40 6001\n" + with(1, "51 1 2\n"), "line 4, column 1: the entry (51, 1) is outside"},
      {"extra", general + "50 40 6001\n" + with(4000, "1 1 2 3\n"), "line 4003, column 7: more than a row"},
      {"short", general + "50 40 6001\n" + with(2500, "1 2\n"), "line 2503, column 1: an entry is a row, a column"},
      {"comment in body", general + "50 40 6001\n" + with(10, "% late comment\n"), "line 13, column 1: \"%\" is not a number"},
      {"short comment", general + "50 40 6001\n" + with(10, "% late\n"), "line 13, column 1: an entry is a row, a column"},
      {"more", general + "50 40 5999\n" + body, "line 6002, column 1: more entries than the 5999 announced"},
      {"fewer", general + "50 40 6002\n" + body, "the file ends after 6000 of its 6002 entries"},
      {"infinite", general + "50 40 6001\n" + with(6000, "3 3 inf"), "line 6003, column 5: an infinite value"},
      {"banner", "%%MatrixMarket matrix array real general\n" + body, "line 1: a Matrix Market table in array form"},
      {"sizes", general + "% c\n50 x 6000\n" + body, "line 3, column 4: \"x\" is not a number"},
      {"count", general + "% c\n50 4.5 6000\n" + body, "line 3, column 4: \"4.5\" is no count of columns"},
  };
  test::TempFolder folder;
  for (const Fault& f : faults) {
    folder.write(f.name + ".mtx", f.bytes);
    const auto path = folder.path() / (f.name + ".mtx");
    Sharing one;
    one.threads = 1;
    const std::string reference = refusal([&] { readTable(path, one); });
    EXPECT_NE(reference.find(f.expected), std::string::npos) << f.name << ": " << reference;
    EXPECT_EQ(refusal([&] { readMatrixMarket(f.bytes, path.string()); }), reference) << f.name;
    for (const Sharing& s : sharings()) EXPECT_EQ(refusal([&] { readTable(path, s); }), reference) << f.name << shown(s);
  }
}

// A CSV text of a plain table: names, numbers of every form, NA and empty
// cells, CR LF on some lines.
std::string plainCsv(int rows, int columns) {
  std::string s;
  for (int j = 0; j < columns; ++j) s += ",c" + std::to_string(j);
  s += "\n";
  for (int i = 0; i < rows; ++i) {
    s += "r" + std::to_string(i);
    for (int j = 0; j < columns; ++j) {
      const std::uint64_t k = below(20);
      s += ",";
      s += k == 0 ? "NA" : k == 1 ? "" : k < 8 ? std::to_string(below(1000)) : k < 14 ? std::to_string(below(100)) + "." + std::to_string(below(100000)) : std::to_string(below(9)) + "e" + std::to_string(below(5));
    }
    s += i % 3 == 0 ? "\r\n" : "\n";
  }
  return s;
}

std::vector<std::pair<std::string, std::string>> plainCsvFiles() {
  std::string wide = ",a";
  for (int j = 0; j < 700; ++j) wide += ",w" + std::to_string(j);
  wide += "\nx,1";
  for (int j = 0; j < 700; ++j) wide += "," + std::to_string(j % 13);
  wide += "\ny,2";
  for (int j = 0; j < 700; ++j) wide += ",0.5";
  wide += "\n";
  return {
      {"crlf.csv", ",a,b\r\nx,1,2\r\ny,3,4\r\n\r\n"},
      {"no final line end.csv", ",a,b\nx,1,2.5\ny,NA,\nz,,7e1"},
      {"names.csv", ",caf\xc3\xa9,b\x81\nx\xefve,1,2\n\xe9t\xe9,3,4\n"},
      {"wide.csv", wide},
      {"table.csv", plainCsv(400, 30)},
  };
}

TEST(CaReadingCsv, TheQuickReaderGivesTheSameTableWhateverTheSharing) {
  test::TempFolder folder;
  for (const auto& [name, bytes] : plainCsvFiles()) {
    folder.write(name, bytes);
    const auto path = folder.path() / name;
    for (Missing missing : {Missing::Kept, Missing::AsZero}) {
      Sharing one;
      one.threads = 1;
      WorkerPool single(1);
      const std::optional<Table> reference = readPlainCsv(bytes, name, missing, single, one);
      ASSERT_TRUE(reference) << name << " is not read as a plain file";
      // The spreadsheet reader finds the same table, to the last bit.
      companion::CsvOptions options;
      options.reading = companion::CsvReading::ExactValues;
      const companion::CsvTable csv = companion::readCsvTable(path, options, name);
      ASSERT_EQ(csv.rows, reference->rows) << name;
      ASSERT_EQ(csv.columns, reference->columns) << name;
      EXPECT_EQ(csv.rowNames, reference->rowNames) << name;
      EXPECT_EQ(csv.columnNames, reference->columnNames) << name;
      for (int i = 0; i < csv.rows; ++i)
        for (int j = 0; j < csv.columns; ++j) {
          const double v = csv.exactValues[static_cast<std::size_t>(i * csv.columns + j)];
          EXPECT_EQ(bitsOf(std::isnan(v) && missing == Missing::AsZero ? 0.0 : v), bitsOf(reference->dense(i, j)))
              << name << " row " << i << " column " << j;
        }
      for (const Sharing& s : sharings()) {
        WorkerPool pool(s.threads);
        const std::optional<Table> t = readPlainCsv(bytes, name, missing, pool, s);
        ASSERT_TRUE(t) << name << shown(s);
        expectSameTables(*t, *reference, name + shown(s));
        expectSameTables(readCsvFile(path, name, missing, s), *reference, name + " from its file" + shown(s));
      }
    }
  }
}

TEST(CaReadingCsv, NumbersOfEveryFormReadAsTheSpreadsheetReaderReadsThem) {
  // One row of every text the quick reader takes, read by it and, the row
  // name quoted, by the spreadsheet reader.
  std::vector<std::string> cells;
  for (const char* text : numberTexts) {
    double v = 0;
    if (reading::plainNumber(text, v)) cells.push_back(text);
  }
  for (int k = 0; k < 2000; ++k) cells.push_back(std::to_string(below(1000000)) + "." + std::to_string(below(1000000000)) + "e-" + std::to_string(below(320)));
  std::string header, row;
  for (std::size_t j = 0; j < cells.size(); ++j) {
    header += ",c" + std::to_string(j);
    row += "," + cells[j];
  }
  test::TempFolder folder;
  folder.write("quick.csv", header + "\nx" + row + "\n");
  folder.write("careful.csv", header + "\n\"x\"" + row + "\n");
  const Table quick = readCsvFile(folder.path() / "quick.csv", "quick.csv");
  const Table careful = readCsvFile(folder.path() / "careful.csv", "careful.csv");
  ASSERT_EQ(quick.columns, static_cast<std::ptrdiff_t>(cells.size()));
  for (std::size_t j = 0; j < cells.size(); ++j)
    EXPECT_EQ(bitsOf(quick.dense(0, static_cast<Eigen::Index>(j))), bitsOf(careful.dense(0, static_cast<Eigen::Index>(j))))
        << cells[j];
}

TEST(CaReadingCsv, FaultsAreNamedAtTheSamePlaceWhateverTheSharing) {
  std::string big = plainCsv(3000, 12);
  auto lineStart = [&](int line) {
    std::size_t at = 0;
    for (int k = 1; k < line; ++k) at = big.find('\n', at) + 1;
    return at;
  };
  // The first cell of a line put in the place of its text.
  auto withCell = [&](int line, const std::string& cell) {
    std::string b = big;
    const std::size_t from = b.find(',', lineStart(line)) + 1;
    return b.replace(from, b.find(',', from) - from, cell);
  };
  std::string negative = withCell(2000, "-3"), word = withCell(2999, "12z"), ragged = big;
  ragged.insert(lineStart(1500), "r,1,2\n");
  const std::vector<std::pair<std::string, std::string>> faults = {
      {negative, "line 2000, column 2"}, {word, "line 2999, column 2"}, {ragged, "line 1500 has 3 fields"}};
  test::TempFolder folder;
  for (const auto& [bytes, expected] : faults) {
    folder.write("t.csv", bytes);
    Sharing one;
    one.threads = 1;
    const std::string reference = refusal([&] { readCsvFile(folder.path() / "t.csv", "t.csv", Missing::Kept, one); });
    EXPECT_NE(reference.find(expected), std::string::npos) << reference;
    for (const Sharing& s : sharings())
      EXPECT_EQ(refusal([&] { readCsvFile(folder.path() / "t.csv", "t.csv", Missing::Kept, s); }), reference) << shown(s);
  }
}

TEST(CaReadingMatrixMarket, TheHeadIsReadOnceForBothReadersAndForMpi) {
  const std::string bytes = "%%MatrixMarket Matrix Coordinate Real General\n% c\n\n  3 4\t5 \r\n1 1 1\n";
  const std::optional<CoordinateHead> h = readCoordinateHead(bytes, true, "h.mtx");
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->symmetric);
  EXPECT_EQ(h->rows, 3);
  EXPECT_EQ(h->columns, 4);
  EXPECT_EQ(h->entries, 5);
  EXPECT_EQ(h->bodyStart, bytes.find("1 1 1"));
  EXPECT_EQ(h->bodyLine, 5);
  // Its beginning alone: a head cut short asks for more.
  EXPECT_FALSE(readCoordinateHead(bytes.substr(0, bytes.find("5 \r")), false, "h.mtx"));
  EXPECT_TRUE(readCoordinateHead(bytes.substr(0, bytes.find("1 1 1")), false, "h.mtx"));
  // Sizes with an entry on their line leave the body to the careful reader.
  const std::string same = "%%MatrixMarket matrix coordinate real general\n2 2 1 1 1 3\n";
  EXPECT_EQ(readCoordinateHead(same, true, "s.mtx")->bodyStart, std::string_view::npos);
  EXPECT_EQ(readMatrixMarket(same, "s.mtx").sparseCells.coeff(0, 0), 3);
  // The opening meridot-ca-mpi reads its byte ranges after.
  test::TempFolder folder;
  folder.write("h.mtx", bytes);
  const std::optional<PlainCoordinateHeader> plain = plainCoordinateHeader(folder.path() / "h.mtx");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->rows, 3);
  EXPECT_EQ(plain->entries, 5);
  EXPECT_EQ(plain->bodyStart, h->bodyStart);
  folder.write("s.mtx", "%%MatrixMarket matrix coordinate real symmetric\n2 2 1\n1 1 1\n");
  EXPECT_FALSE(plainCoordinateHeader(folder.path() / "s.mtx"));
}

}  // namespace
}  // namespace meridot::ca
