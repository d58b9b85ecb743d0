// The analysis of meridot-ca in-process: its two decompositions on a table
// large enough for the truncated one to iterate, the sparse reading, the
// chi-square tail, the lists of points and the double-precision CSV reading.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ca/core/analysis.h"
#include "ca/core/chisquare.h"
#include "ca/program.h"
#include "ca/table.h"
#include "companion/support.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The path ends in a slash because the tests append a bare file name to it, as in fixtureDir +
// "children.csv".
const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";

// A table with a few strong factors and noise, the same at every run: counts
// from a linear congruential generator, some cells left empty.
Table plantedTable(std::ptrdiff_t rows, std::ptrdiff_t columns, double emptyShare) {
  Table t;
  t.rows = rows;
  t.columns = columns;
  t.source = "planted";
  t.dense = MatrixXd::Zero(rows, columns);
  // The seed is fixed and the unsigned state wraps modulo 2^64, so two calls with the same
  // arguments build the same table. A different seed changes every test that relies on this
  // table's shape, such as how many iterations or cells it expects.
  std::uint64_t state = 12345;
  auto uniform = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is 2^53,
    // so the result lies in [0, 1) and never reaches 1.
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (std::ptrdiff_t i = 0; i < rows; ++i)
    for (std::ptrdiff_t j = 0; j < columns; ++j) {
      const double x = static_cast<double>(i) / static_cast<double>(rows), y = static_cast<double>(j) / static_cast<double>(columns);
      const double signal = 1 + 0.9 * std::cos(6.283 * (x - y)) + 0.6 * std::sin(12.566 * x) * std::cos(9.42 * y) +
                            0.4 * std::cos(18.85 * x + 3.1 * y);
      // One draw decides whether the cell is empty; a second is made only for a cell that is kept,
      // so changing emptyShare also changes the counts that follow. With signal 1 and a second
      // draw of 0.25 the cell is floor(20 * 0.75) = 15. A weak signal can round down to 0 as well,
      // so the empty cells may exceed emptyShare.
      const double u = uniform();
      t.dense(i, j) = u < emptyShare ? 0 : std::floor(20 * signal * (0.5 + uniform()));
    }
  return t;
}

// Works on a copy, so names, source and the rows and columns counts carry over. The dense matrix
// is then emptied, leaving the compressed cells as the one place the values can come from.
Table asSparse(const Table& dense) {
  Table t = dense;
  t.sparse = true;
  t.sparseCells = dense.dense.sparseView();
  t.dense.resize(0, 0);
  return t;
}

// The divisor never falls below scale, which stops rounding noise around zero from looking like a
// large gap. With b = 1e-9 and scale 0.002, a difference of 1e-12 counts as 5e-10 instead of 1e-3.
// A scale of 0 gives the plain relative gap.
double relativeGap(double a, double b, double scale) { return std::fabs(a - b) / std::max(std::fabs(b), scale); }

// Worst gap between two results, axis by axis with the sign of the second;
// near-zero values measured against a thousandth of the largest of their column.
double worstGap(const Result& a, const Result& b) {
  double worst = 0;
  auto vectors = [&](const VectorXd& x, const VectorXd& y) {
    // A size mismatch is recorded as a test failure here, and the return below only prevents
    // reading out of range. The number worstGap returns then leaves that vector out, so the
    // failure shows through this check and not through the gap.
    EXPECT_EQ(x.size(), y.size());
    if (x.size() != y.size() || x.size() == 0) return;
    const double scale = 1e-3 * y.cwiseAbs().maxCoeff();
    for (Eigen::Index i = 0; i < x.size(); ++i) worst = std::max(worst, relativeGap(x[i], y[i], scale));
  };
  // Compares column by column, so each axis gets its own scale: a weak axis is not hidden behind
  // the large coordinates of a strong one.
  auto matrices = [&](const MatrixXd& x, const MatrixXd& y, const VectorXd& sign) {
    EXPECT_EQ(x.rows(), y.rows());
    EXPECT_EQ(x.cols(), y.cols());
    if (x.rows() != y.rows() || x.cols() != y.cols()) return;
    for (Eigen::Index f = 0; f < x.cols(); ++f) vectors(sign[f] * x.col(f), y.col(f));
  };
  const Eigen::Index k = b.eigenvalues.size();
  VectorXd sign = VectorXd::Ones(k), none = VectorXd::Ones(k);
  // An axis is defined only up to its sign, so two correct decompositions may return opposite
  // ones. A negative dot product of the standard column coordinates marks such an axis. The loop
  // stops at the shorter result, and axes beyond it keep the sign 1.
  for (Eigen::Index f = 0; f < k && f < a.eigenvalues.size(); ++f)
    sign[f] = a.columns.standard.col(f).dot(b.columns.standard.col(f)) < 0 ? -1 : 1;
  vectors(a.eigenvalues, b.eigenvalues);
  worst = std::max(worst, relativeGap(a.totalInertia, b.totalInertia, 0));
  // Rows and columns of one axis turn over together, so the sign found on the columns serves both.
  // Contributions and squared cosines do not depend on the sign and are compared with none, which
  // would expose a negative value.
  for (auto [p, q] : {std::pair{&a.rows, &b.rows}, std::pair{&a.columns, &b.columns}}) {
    EXPECT_EQ(p->index, q->index);
    vectors(p->mass, q->mass);
    vectors(p->dist2, q->dist2);
    vectors(p->inertia, q->inertia);
    vectors(p->quality, q->quality);
    matrices(p->principal, q->principal, sign);
    matrices(p->standard, q->standard, sign);
    matrices(p->contribution, q->contribution, none);
    matrices(p->cos2, q->cos2, none);
  }
  // Supplementary points take no part in building the axes, so there is no mass or contribution to
  // compare. Their coordinates still follow the sign of the axis.
  for (auto [p, q] : {std::pair{&a.supRows, &b.supRows}, std::pair{&a.supColumns, &b.supColumns}}) {
    EXPECT_EQ(p->index, q->index);
    vectors(p->dist2, q->dist2);
    matrices(p->principal, q->principal, sign);
    matrices(p->cos2, q->cos2, none);
  }
  return worst;
}

Options withMethod(Method m, int dims) {
  Options o;
  o.method = m;
  o.dims = dims;
  return o;
}

TEST(CaDecompositions, TruncatedAgreesWithFullOnATableWhereItIterates) {
  const Table t = plantedTable(420, 260, 0.6);
  Options dense = withMethod(Method::Dense, 6), sparse = withMethod(Method::Sparse, 6);
  // Both runs need the same supplementary points, or they would decompose different tables.
  // Indices count from 0, so 419 is the last of the 420 rows.
  for (Options* o : {&dense, &sparse}) {
    o->supRows = {3, 100, 419};
    o->supColumns = {0, 77};
  }
  const Result full = analyse(t, dense);
  const Result truncated = analyse(asSparse(t), sparse);
  ASSERT_FALSE(full.sparsePath);
  ASSERT_TRUE(truncated.sparsePath);
  // Without this check and the next, a sparse run that fell back to the full decomposition or
  // stopped after one step would pass the comparison without testing the iteration.
  EXPECT_FALSE(truncated.fullDecomposition) << "the truncated path did not truncate";
  EXPECT_GT(truncated.iterations, 1);
  ASSERT_EQ(truncated.eigenvalues.size(), 6);
  const double gap = worstGap(truncated, full);
  std::printf("planted 420 x 260: worst relative gap truncated vs full %.3g\n", gap);
  EXPECT_LE(gap, 1e-8);
}

TEST(CaDecompositions, ThreadsDoNotChangeTheResult) {
  // Enough cells for the products to be shared between threads.
  const Table t = asSparse(plantedTable(1500, 400, 0.75));
  // 1500 x 400 is 600000 cells, of which about a quarter are kept, near 150000. The check stops
  // the test from passing on a table that has become too small for its purpose.
  ASSERT_GT(t.sparseCells.nonZeros(), 120000);
  Options one = withMethod(Method::Sparse, 4), many = withMethod(Method::Sparse, 4);
  one.threads = 1;
  many.threads = 4;
  // Compared within a tolerance and not bit for bit, since sums shared out differently between
  // threads may round differently.
  EXPECT_LE(worstGap(analyse(t, one), analyse(t, many)), 1e-10);
}

TEST(CaDecompositions, GramPathAgreesWithTheSvdOnALargeTable) {
  // Its smaller side reaches the Gram path by default; the SVD when told so.
  const Table t = plantedTable(900, 340, 0.3);
  Options gram = withMethod(Method::Dense, 8), svd = withMethod(Method::Dense, 8);
  svd.gramFrom = 100000;
  for (Options* o : {&gram, &svd}) {
    o->supRows = {0, 450};
    o->supColumns = {17};
  }
  // One column is supplementary, so the smaller active side is 340 - 1 = 339. If the default
  // threshold rose above that, both runs would take the SVD and the comparison would prove
  // nothing.
  ASSERT_GE(std::min(t.rows, t.columns) - 1, gram.gramFrom);
  const Result fromGram = analyse(t, gram), fromSvd = analyse(t, svd);
  ASSERT_TRUE(fromGram.fullDecomposition);
  ASSERT_EQ(fromGram.allEigenvalues.size(), fromSvd.allEigenvalues.size());
  // Every eigenvalue, to the rounding of the Gram matrix (that of the largest).
  const double roundingOfLargest = 1e-12 * fromSvd.allEigenvalues[0];
  EXPECT_LE((fromGram.allEigenvalues - fromSvd.allEigenvalues).cwiseAbs().maxCoeff(), roundingOfLargest);
  const double gap = worstGap(fromGram, fromSvd);
  std::printf("planted 900 x 340: worst relative gap Gram vs SVD %.3g\n", gap);
  EXPECT_LE(gap, 1e-9);
}

TEST(CaDecompositions, MatrixMarketTableAgreesWithTheSameTableHeldWhole) {
  // children as a sparse table: its non-zero cells, one a line, in no particular order.
  const Table whole = readTable(fixtureDir + "children.csv");
  std::ostringstream mtx;
  mtx << "%%MatrixMarket matrix coordinate integer general\n% children\n";
  std::vector<std::string> lines;
  // Columns run from last to first with the rows inside them, so the entries reach the reader out
  // of row order. The lines are collected before the size line is written because that line must
  // state their number. Indices in the format count from 1, hence the + 1.
  for (std::ptrdiff_t j = whole.columns - 1; j >= 0; --j)
    for (std::ptrdiff_t i = 0; i < whole.rows; ++i)
      if (whole.dense(i, j) != 0)
        lines.push_back(std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(static_cast<int>(whole.dense(i, j))));
  mtx << whole.rows << " " << whole.columns << " " << lines.size() << "\n";
  for (const std::string& l : lines) mtx << l << "\n";
  const Table sparse = readMatrixMarket(mtx.str(), "children.mtx");
  ASSERT_TRUE(sparse.sparse);
  EXPECT_EQ(sparse.sparseCells.nonZeros(), static_cast<std::ptrdiff_t>(lines.size()));
  // Auto is tried as well as Sparse, so the test also covers the choice made from the table itself
  // when no method is forced.
  for (Method m : {Method::Auto, Method::Sparse}) {
    Options o = withMethod(m, 5), d = withMethod(Method::Dense, 5);
    o.supRows = d.supRows = {14, 15, 16, 17};
    o.supColumns = d.supColumns = {5, 6, 7};
    const Result fromSparse = analyse(sparse, o);
    EXPECT_TRUE(fromSparse.sparsePath) << "a sparse table went the dense way";
    EXPECT_LE(worstGap(fromSparse, analyse(whole, d)), 1e-8);
  }
}

TEST(CaMatrixMarket, DuplicatesAreSummedAndSymmetricTablesMirrored) {
  const Table t = readMatrixMarket(
      "%%MatrixMarket matrix coordinate real symmetric\n3 3 4\n1 1 2\n2 1 1.5\n2 1 0.5\n3 2 4e0\n", "s.mtx");
  ASSERT_EQ(t.sparseCells.rows(), 3);
  const MatrixXd d = MatrixXd(t.sparseCells);
  MatrixXd expected(3, 3);
  // The entries 1.5 and 0.5 at (2,1) add up to 2 and are mirrored to (1,2); the 4 at (3,2) is
  // mirrored to (2,3). The diagonal entry (1,1) stays 2 and is not doubled. These values are exact
  // in binary, so plain equality holds.
  expected << 2, 2, 0, 2, 0, 4, 0, 4, 0;
  EXPECT_EQ(d, expected);
}

// A file in a folder of its own, removed with it.
class ScratchFile {
 public:
  // The folder name depends only on the process, so objects alive together share one folder and
  // the first destroyed removes it for the others. Keep one alive at a time. dir_ must stay
  // declared before path_, which is built from it.
  explicit ScratchFile(const std::string& name, const std::string& bytes)
      : dir_(std::filesystem::temp_directory_path() / ("meridot-ca-test-" + std::to_string(::getpid()))),
        path_(dir_ / name) {
    std::filesystem::create_directories(dir_);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the constructor returns. Binary mode keeps the line ends as given.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~ScratchFile() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_, path_;
};

TEST(CaMatrixMarket, FilesReadInTwoPassesHoldWhatTheCarefulReaderFinds) {
  // Entries in no order, a column given twice in a row, zeros, blanks and
  // CR LF: the same compressed rows from the file as from its bytes read
  // the careful way. The large one spans blocks and threads.
  std::uint64_t state = 99;
  auto next = [&](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  std::string large = "%%MatrixMarket matrix coordinate real general\n% made up\n3000 700 400000\n";
  for (int k = 0; k < 400000; ++k)
    large += std::to_string(1 + next(3000)) + " " + std::to_string(1 + next(700)) + " " +
             (k % 7 == 0 ? "0" : std::to_string(next(50)) + "." + std::to_string(next(100))) + "\n";
  // In the first form (2,4) comes twice, 1 + 5 = 6, and (3,2) is an explicit zero. In the second,
  // (1,1) is 25 + 0.5 = 25.5, among tabs, leading blanks and CR LF.
  const std::string forms[] = {
      "%%MatrixMarket matrix coordinate integer general\n3 4 6\n2 4 1\n1 1 2\n2 1 3\n2 4 5\n3 2 0\n1 3 7\n",
      "%%MatrixMarket matrix coordinate real general\r\n%c\r\n  3\t4 3\r\n1 1 2.5e1 \r\n3 4 1\r\n1 1 0.5\r\n",
      "%%MatrixMarket matrix coordinate real general\n2 2 1\n1 +2 3\n",  // a sign: the careful way
      large,
  };
  for (const std::string& bytes : forms) {
    ScratchFile file("t.mtx", bytes);
    for (int threads : {1, 4}) {
      const Table quick = readTable(file.path(), threads), careful = readMatrixMarket(bytes, "t.mtx");
      ASSERT_TRUE(quick.sparse);
      ASSERT_EQ(quick.rows, careful.rows);
      ASSERT_EQ(quick.columns, careful.columns);
      // The stored cells are counted separately because the dense difference below cannot tell a
      // stored zero from an absent cell.
      ASSERT_EQ(quick.sparseCells.nonZeros(), careful.sparseCells.nonZeros()) << bytes.substr(0, 80);
      const double gap = (MatrixXd(quick.sparseCells) - MatrixXd(careful.sparseCells)).cwiseAbs().maxCoeff();
      EXPECT_LE(gap, 1e-12) << bytes.substr(0, 80);
      // Within each row the column indices must rise strictly, which also rules out a column
      // stored twice. The inner loop starts at the second entry, so rows with none or one are
      // passed over.
      for (Eigen::Index i = 0; i < quick.sparseCells.outerSize(); ++i)
        for (int c = quick.sparseCells.outerIndexPtr()[i] + 1; c < quick.sparseCells.outerIndexPtr()[i + 1]; ++c)
          ASSERT_LT(quick.sparseCells.innerIndexPtr()[c - 1], quick.sparseCells.innerIndexPtr()[c]) << "row " << i;
    }
  }
  // A fault in a large file is still named with its line and column.
  std::string bad = large;
  // The faulty line goes in at the start of a line past the middle of the text, well away from the
  // header.
  bad.insert(bad.find('\n', bad.size() / 2) + 1, "12 5 -3\n");
  // The first "400000" is the count in the size line. Raising it by one keeps the count right, so
  // the negative value is the only fault left to report.
  bad.replace(bad.find("400000"), 6, "400001");
  ScratchFile file("bad.mtx", bad);
  try {
    readTable(file.path(), 4);
    ADD_FAILURE() << "a negative value was read";
  } catch (const companion::Failure& e) {
    // The expected line is the number of line ends before the inserted text, plus one. Column 6 is
    // the character position of the minus sign in "12 5 -3".
    const long line = static_cast<long>(std::count(bad.begin(), bad.begin() + static_cast<std::ptrdiff_t>(bad.find("12 5 -3\n")), '\n')) + 1;
    EXPECT_NE(std::string(e.what()).find("line " + std::to_string(line) + ", column 6"), std::string::npos) << e.what();
  }
}

TEST(CaChiSquare, UpperTailAgreesWithR) {
  std::istringstream in(companion::readWholeFile(fixtureDir + "chisq_tail.csv"));
  std::string line;
  std::getline(in, line);
  int count = 0;
  double worst = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string x, df, upper;
    std::getline(fields, x, ',');
    std::getline(fields, df, ',');
    std::getline(fields, upper, ',');
    const double expected = std::stod(upper), got = chiSquareUpperTail(std::stod(x), std::stod(df));
    // Below the smallest double R gives 0; a relative gap elsewhere.
    if (expected < 1e-300) {
      // An expected value of 0 would make the relative gap divide by zero, so these rows only need
      // a tiny result and are left out of count.
      EXPECT_LT(got, 1e-290) << line;
      continue;
    }
    worst = std::max(worst, std::fabs(got - expected) / expected);
    EXPECT_LE(std::fabs(got - expected) / expected, 1e-10) << "x, df, R: " << line << " ours " << got;
    ++count;
  }
  // Guards against a fixture that is empty or cut short, with which the loop would pass without
  // comparing anything.
  EXPECT_GT(count, 40);
  std::printf("chi-square tail: worst relative gap to R %.3g over %d cases\n", worst, count);
  EXPECT_EQ(chiSquareUpperTail(0, 5), 1.0);
  EXPECT_TRUE(std::isnan(regularizedUpperGamma(0, 1)));
}

TEST(CaPointLists, RangesAndCommas) {
  struct ListCase {
    const char* text;
    std::optional<NumberRanges> expected;
  };
  // Input counts from 1 with both ends included; the result counts from 0, sorted, with
  // overlapping or adjoining ranges merged. "3,4,2" becomes 1 to 3, while "1,3,6-8" stays three
  // ranges because 2 and 4-5 are missing. A malformed list gives nullopt as a whole, never the
  // part read so far.
  const ListCase cases[] = {
      {"15-18", NumberRanges{{14, 17}}},
      {"1,3,6-8", NumberRanges{{0, 0}, {2, 2}, {5, 7}}},
      {"8,1,1-2", NumberRanges{{0, 1}, {7, 7}}},
      {"4", NumberRanges{{3, 3}}},
      {"3,4,2", NumberRanges{{1, 3}}},
      // Never expanded: a range costs its two ends, however long.
      {"1-100000000000,5", NumberRanges{{0, 99999999999}}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"3-1", std::nullopt},
      {"1,,2", std::nullopt},
      {"a", std::nullopt},
      {"1-", std::nullopt},
      {"-2", std::nullopt},
      {"2,", std::nullopt},
  };
  for (const ListCase& c : cases) EXPECT_EQ(parseIndexList(c.text), c.expected) << "\"" << c.text << "\"";
}

TEST(CaCsvReading, ValuesKeepDoublePrecisionWithEitherDecimalMark) {
  test::TempFolder folder;
  // The semicolon file mixes decimal commas with an exponent form, 1e-3, which must give the same
  // double as 0.001 in the other file.
  folder.write("comma.csv", ";a;b\nx;0,1;2\ny;1e-3;3,25\n");
  folder.write("point.csv", ",a,b\nx,0.1,2\ny,0.001,3.25\n");
  const Table comma = readCsvFile(folder.path() / "comma.csv", "comma.csv");
  const Table point = readCsvFile(folder.path() / "point.csv", "point.csv");
  for (const Table* t : {&comma, &point}) {
    ASSERT_EQ(t->rows, 2);
    EXPECT_EQ(t->dense(0, 0), 0.1);  // not the single-precision 0.1f
    EXPECT_EQ(t->dense(1, 0), 0.001);
    EXPECT_EQ(t->dense(1, 1), 3.25);
    EXPECT_EQ(t->rowNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t->columnNames, (std::vector<std::string>{"a", "b"}));
  }
}

TEST(CaCsvReading, PlainFilesReadQuicklyAsTheSpreadsheetReaderReadsThem) {
  // The first is read by the quick path; the others, each a little off its
  // form, by the spreadsheet reader: the same table from each.
  const char* const forms[] = {
      ",a,b,c\nx,1,2.5,3e2\ny,0,10,0.125\n",
      ",a,b,c\r\nx,1,2.5,3e2\r\ny,0,10,0.125\r\n",
      "\"\",\"a\",\"b\",\"c\"\n\"x\",1,2.5,3e2\n\"y\",0,10,0.125\n",
      ";a;b;c\nx;1;2,5;3e2\ny;0;10;0,125\n",
      ",a,b,c\nx, 1,2.5,3e2\ny,0,10,0.125\n\n\n",
  };
  MatrixXd expected(2, 3);
  expected << 1, 2.5, 300, 0, 10, 0.125;
  test::TempFolder folder;
  // Each call overwrites the same t.csv, so a form must be read before the next is written.
  auto read = [&](const std::string& text) {
    folder.write("t.csv", text);
    return readCsvFile(folder.path() / "t.csv", "t.csv");
  };
  for (const char* form : forms) {
    const Table t = read(form);
    EXPECT_EQ(t.dense, expected) << form;
    EXPECT_EQ(t.rowNames, (std::vector<std::string>{"x", "y"})) << form;
    EXPECT_EQ(t.columnNames, (std::vector<std::string>{"a", "b", "c"})) << form;
  }
  // Faults go the careful way and are named with their place.
  for (const auto& [text, fault] : std::vector<std::pair<std::string, std::string>>{
           {",a,b\nx,1,-2\n", "line 2, column 3"}, {",a,b\nx,1,2\ny,1\n", "line 3"}, {",a,b\nx,1,z\n", "\"z\""}}) {
    try {
      read(text);
      ADD_FAILURE() << "no fault found in " << text;
    } catch (const companion::Failure& e) {
      // The column named here is the field, counting the row name as the first: in "x,1,-2" the
      // value -2 is column 3, though its character position is 5.
      EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace meridot::ca
