// meridot-ca-mpi under mpirun at 1, 2 and 4 ranks against meridot-ca on the
// same tables: every figure of the CSV results to 1e-10 (an axis may be
// turned over), the same notes for the rows and columns left out, the same
// refusals with the same messages; a rank that fails stops every rank.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ca_tables.h"
#include "support/temp_folder.h"
#include "support/timed_process.h"

namespace {

namespace fs = std::filesystem;
namespace tables = meridot::tables;
using meridot::test::TempFolder;

const std::string kCompanions = MERIDOT_COMPANION_DIR;
const std::string kCa = kCompanions + "/meridot-ca";
const std::string kCaMpi = kCompanions + "/meridot-ca-mpi";
const std::string kConvert = kCompanions + "/meridot-mtx2petsc";
const std::string kSource = MERIDOT_SOURCE_DIR;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mpirun with what a test machine needs: a root user allowed, more ranks than
// cores, shared memory without the single-copy mechanism containers lack; and
// a time limit, so that a run that hangs fails the test instead of stopping it.
std::vector<std::string> mpirunPrefix(int ranks) {
  std::vector<std::string> argv{meridot::test::findProgram("timeout"), "300", meridot::test::findProgram("mpirun")};
  if (geteuid() == 0) argv.push_back("--allow-run-as-root");
  for (const char* a : {"--oversubscribe", "--bind-to", "none", "-n"}) argv.push_back(a);
  argv.push_back(std::to_string(ranks));
  return argv;
}

// In the sanitized build, what Open MPI and PETSc keep to the end is not
// counted as leaked (tests/support/mpi_lsan.supp).
const std::vector<std::string> kMpiEnv = {
    "OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "OMPI_MCA_btl_vader_single_copy_mechanism=none",
    "OMPI_MCA_mca_base_component_disable_dlclose=1",
    "LSAN_OPTIONS=suppressions=" + kSource + "/tests/support/mpi_lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0"};

Outcome run(const std::vector<std::string>& argv, const fs::path& folder, bool mpi) {
  static int serial = 0;
  const std::string out = (folder / ("out" + std::to_string(++serial))).string();
  const std::string err = (folder / ("err" + std::to_string(serial))).string();
  std::vector<std::string> env = mpi ? kMpiEnv : std::vector<std::string>{};
  const meridot::test::ProcessRun p = meridot::test::runProcess(argv, out, err, env);
  return {p.started ? p.exitStatus : -1, slurp(out), slurp(err)};
}

Outcome runCa(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<std::string> argv{kCa};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, folder, false);
}

Outcome runMpi(int ranks, const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<std::string> argv = mpirunPrefix(ranks);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, folder, true);
}

bool mpiMissing(std::string& why) {
  if (meridot::test::findProgram("mpirun").empty()) why = "mpirun is not installed (openmpi-bin)";
  else if (meridot::test::findProgram("timeout").empty()) why = "timeout is not installed";
  else if (access(kCaMpi.c_str(), X_OK) != 0) why = kCaMpi + " is not built";
  else return false;
  return true;
}

#define SKIP_WITHOUT_MPI()                              \
  do {                                                   \
    std::string why;                                     \
    if (mpiMissing(why)) GTEST_SKIP() << why;            \
  } while (0)

// The messages of a run without the program's name, one a line.
std::vector<std::string> messages(const std::string& err, const std::string& program) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(program + ": ", 0) == 0) lines.push_back(line.substr(program.size() + 2));
  return lines;
}

// CSV fields, quotes understood.
std::vector<std::vector<std::string>> csvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') fields.back() += '"', ++k;
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      lines.push_back(fields);
      fields.assign(1, "");
    } else {
      fields.back() += c;
    }
  }
  if (fields.size() > 1 || !fields[0].empty()) lines.push_back(fields);
  return lines;
}

struct Gap {
  double worst = 0;
  std::string where;
};

// The points files of both programs, figure by figure: the same lines, the
// same points, every number within 1e-10 of meridot-ca's relative to the
// number (or to a thousandth of the largest of its column, for the numbers
// near zero); the coordinates of a factor may all have the other sign.
void comparePoints(const std::string& mine, const std::string& theirs, const std::string& what,
                   const std::vector<double>& signs, Gap& gap) {
  const auto a = csvLines(mine), b = csvLines(theirs);
  ASSERT_EQ(a.size(), b.size()) << what << ": lines";
  ASSERT_FALSE(b.empty()) << what;
  ASSERT_EQ(a[0], b[0]) << what << ": header";
  const std::vector<std::string>& header = b[0];
  std::vector<double> largest(header.size(), 0.0);
  for (std::size_t l = 1; l < b.size(); ++l)
    for (std::size_t f = 3; f < b[l].size(); ++f)
      if (!b[l][f].empty()) largest[f] = std::max(largest[f], std::fabs(std::stod(b[l][f])));
  for (std::size_t l = 1; l < b.size(); ++l) {
    ASSERT_EQ(a[l].size(), b[l].size()) << what << " line " << l;
    for (std::size_t f = 0; f < 3; ++f) ASSERT_EQ(a[l][f], b[l][f]) << what << " line " << l << " " << header[f];
    for (std::size_t f = 3; f < b[l].size(); ++f) {
      if (b[l][f].empty() || a[l][f].empty()) {
        EXPECT_EQ(a[l][f], b[l][f]) << what << " line " << l << " " << header[f];
        continue;
      }
      double sign = 1;
      const std::string& name = header[f];
      if (name.rfind("coord_F", 0) == 0 || name.rfind("std_F", 0) == 0) {
        const std::size_t factor = std::stoul(name.substr(name.find('F') + 1));
        sign = signs.at(factor - 1);
      }
      const double ours = sign * std::stod(a[l][f]), ref = std::stod(b[l][f]);
      const double g = std::fabs(ours - ref) / std::max({std::fabs(ref), 1e-3 * largest[f], 1e-300});
      if (!(g <= gap.worst)) gap = {g, what + " line " + std::to_string(l) + " " + name};
    }
  }
}

// The sign of each factor of ours against meridot-ca's, from the row farthest out on it.
std::vector<double> signsOf(const std::string& mine, const std::string& theirs) {
  const auto a = csvLines(mine), b = csvLines(theirs);
  std::vector<double> signs;
  if (a.empty() || b.empty() || a.size() != b.size()) return signs;
  for (std::size_t f = 0; f < b[0].size(); ++f) {
    if (b[0][f].rfind("coord_F", 0) != 0) continue;
    double best = -1, sign = 1;
    for (std::size_t l = 1; l < b.size(); ++l) {
      if (b[l][0] != "active" || f >= a[l].size()) continue;
      const double ref = std::stod(b[l][f]);
      if (std::fabs(ref) > best) {
        best = std::fabs(ref);
        sign = std::stod(a[l][f]) * ref < 0 ? -1 : 1;
      }
    }
    signs.push_back(sign);
  }
  return signs;
}

struct Case {
  std::string name;
  std::string table;              // a path under the source tree, or a generated table's name
  std::vector<std::string> args;  // beside -q --csv -o BASE TABLE
  // meridot-ca's decomposition, of the table or of the same one held whole in a
  // CSV file (its full decomposition, exact to the rounding, where its
  // truncated one reaches about 1e-10 on a larger table).
  std::string method = "auto";
  bool referenceHeldWhole = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Generated tables: a document x term table, and one with empty rows and
// columns, a cell given twice and lines out of order.
std::string generated(const std::string& name, const fs::path& folder) {
  const fs::path path = folder / (name + ".mtx");
  if (name == "documents" || name == "big") {
    // "big": several megabytes of text.
    const bool big = name == "big";
    tables::SparseParams p;
    p.rows = big ? 3000 : 500;
    p.cols = big ? 5000 : 1400;
    p.nonZeros = big ? 300000 : 20000;
    p.topics = big ? 6 : 8;
    p.seed = big ? 3 : 7;
    const tables::SparseTable t = tables::sparseTable(p);
    if (big) {
      EXPECT_TRUE(tables::writeMatrixMarket(t, path.string()));
      return path.string();
    }
    EXPECT_TRUE(tables::writeMatrixMarket(t, path.string()));
    // The same table held whole, for meridot-ca's full decomposition.
    tables::DenseTable whole;
    whole.rows = t.rows;
    whole.cols = t.cols;
    whole.counts.assign(static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols), 0);
    for (int i = 0; i < t.rows; ++i)
      for (std::int64_t c = t.rowStart[static_cast<std::size_t>(i)]; c < t.rowStart[static_cast<std::size_t>(i) + 1]; ++c)
        whole.counts[static_cast<std::size_t>(i) * static_cast<std::size_t>(t.cols) + static_cast<std::size_t>(t.col[static_cast<std::size_t>(c)])] =
            t.count[static_cast<std::size_t>(c)];
    EXPECT_TRUE(tables::writeCsv(whole, (folder / (name + ".csv")).string(), false));
  } else if (name == "gaps") {
    // 40 x 30 with row 7 and column 11 empty, rows out of order, (3, 4) given twice.
    tables::Random random(11);
    std::string body;
    int entries = 0;
    for (int i = 40; i >= 1; --i)
      for (int j = 1; j <= 30; ++j) {
        if (i == 7 || j == 11 || random.below(3) != 0) continue;
        body += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(1 + random.below(20)) + "\n";
        ++entries;
      }
    body += "3 4 5\n";
    ++entries;
    std::ofstream(path) << "%%MatrixMarket matrix coordinate integer general\n40 30 " << entries << "\n" << body;
  } else if (name == "missing") {
    // A CSV file with missing values off the active table: a supplementary row
    // with one in an active column (not placed), one where a supplementary row
    // meets a supplementary column (allowed).
    const fs::path csv = folder / "missing.csv";
    std::ofstream(csv) << ",a,b,c,d,e\nr1,12,3,4,8,1\nr2,5,9,2,1,7\nr3,3,3,11,6,2\nr4,8,1,5,9,NA\n"
                          "r5,NA,2,2,3,4\nr6,2,7,6,1,3\n";
    return csv.string();
  } else if (name == "symmetric") {
    // Read whole by the first rank, as meridot-ca reads it.
    std::ofstream out(path);
    out << "%%MatrixMarket matrix coordinate real symmetric\n% kept by the careful reader\n12 12 40\n";
    tables::Random random(5);
    for (int k = 0; k < 40; ++k) {
      const int i = 1 + static_cast<int>(random.below(12));
      const int j = 1 + static_cast<int>(random.below(static_cast<std::uint64_t>(i)));
      out << i << " " << j << " " << 0.5 + static_cast<double>(random.below(40)) << "\n";
    }
  }
  return path.string();
}

const Case kCases[] = {
    {"suite_author", "tests/peers/author.mat", {}},
    {"suite_children", "tests/peers/children.mat", {"--sup-rows", "15-18", "--sup-cols", "5"}},
    {"suite_occupation", "tests/peers/occupation.mat", {}},
    {"suite_planted", "tests/peers/planted.mat", {"--dims", "7"}},
    {"suite_random", "tests/peers/random.mat", {"--dims", "6"}},
    {"csv_author", "tests/peers/ca/author.csv", {}},
    {"csv_children", "tests/peers/ca/children.csv", {"--sup-rows", "15-18", "--sup-cols", "6-8"}},
    {"csv_occupation", "tests/peers/ca/occupation.csv", {"--dims", "7"}},
    {"csv_zerorow", "tests/peers/ca/zerorow.csv", {}},
    {"csv_lowrank", "tests/peers/ca/lowrank.csv", {}},
    {"csv_lowrank_asked", "tests/peers/ca/lowrank.csv", {"--dims", "4"}},
    {"readme_corpus", "tests/readme/corpus.mtx", {"--dims", "10"}},
    {"readme_corpus_sup", "tests/readme/corpus.mtx", {"--sup-rows", "2,9-10", "--sup-cols", "1,30"}},
    {"readme_ventes", "tests/readme/ventes.csv", {}},
    {"documents", "documents", {"--dims", "8"}, "dense", true},
    {"documents_sup", "documents", {"--dims", "3", "--sup-rows", "1-40", "--sup-cols", "1000-1100"}, "dense", true},
    {"gaps", "gaps", {"--sup-rows", "2", "--sup-cols", "1"}},
    {"symmetric", "symmetric", {"--dims", "4"}},
    {"missing", "missing", {"--sup-rows", "4,5", "--sup-cols", "5"}},
};

class MpiAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(MpiAgreement, EveryFigureAndNoteAsMeridotCaAtOneTwoAndFourRanks) {
  SKIP_WITHOUT_MPI();
  const Case& c = GetParam();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string table = c.table.find('/') != std::string::npos ? kSource + "/" + c.table : generated(c.table, dir);
  std::vector<std::string> args = c.args;
  for (const char* a : {"-q", "--csv"}) args.push_back(a);
  auto with = [&](const std::string& base, const std::string& file) {
    std::vector<std::string> a = args;
    a.push_back("-o");
    a.push_back((dir / base).string());
    a.push_back(file);
    return a;
  };
  std::vector<std::string> refArgs =
      with("ref", c.referenceHeldWhole ? fs::path(table).replace_extension(".csv").string() : table);
  refArgs.insert(refArgs.begin(), "--method=" + c.method);
  const Outcome ref = runCa(refArgs, dir);
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string refEig = folder.read("ref-eig.csv"), refRows = folder.read("ref-rows.csv"),
                    refCols = folder.read("ref-cols.csv");
  for (int ranks : {1, 2, 4}) {
    const std::string base = "mpi" + std::to_string(ranks);
    const Outcome mine = runMpi(ranks, kCaMpi, with(base, table), dir);
    ASSERT_EQ(mine.status, 0) << ranks << " ranks: " << mine.err;
    EXPECT_EQ(messages(mine.err, "meridot-ca-mpi"), messages(ref.err, "meridot-ca")) << ranks << " ranks";
    const std::string rows = folder.read(base + "-rows.csv"), cols = folder.read(base + "-cols.csv");
    const std::vector<double> signs = signsOf(rows, refRows);
    Gap gap;
    comparePoints(rows, refRows, "rows", signs, gap);
    comparePoints(cols, refCols, "columns", signs, gap);
    // The eigenvalues of the factors kept (meridot-ca lists every one when it decomposed the table in full).
    const auto eig = csvLines(folder.read(base + "-eig.csv")), refEigLines = csvLines(refEig);
    ASSERT_GE(eig.size(), signs.size() + 1);
    ASSERT_LE(eig.size(), refEigLines.size());
    for (std::size_t l = 1; l < eig.size(); ++l)
      for (std::size_t f = 0; f < eig[l].size(); ++f) {
        const double ours = std::stod(eig[l][f]), theirs = std::stod(refEigLines[l][f]);
        const double g = std::fabs(ours - theirs) / std::max(std::fabs(theirs), 1e-300);
        if (!(g <= gap.worst)) gap = {g, "eigenvalues line " + std::to_string(l)};
      }
    EXPECT_LE(gap.worst, 1e-10) << c.name << " at " << ranks << " ranks: worst at " << gap.where;
    std::printf("%-20s %d rank(s): worst relative gap %.3g (%s)\n", c.name.c_str(), ranks, gap.worst, gap.where.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, MpiAgreement, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Tables and command lines that are refused: the same message and status as meridot-ca's, at every count of ranks.
struct Refusal {
  std::string name, file, bytes;
  std::vector<std::string> args;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const std::string kBanner = "%%MatrixMarket matrix coordinate integer general\n";

const Refusal kRefusals[] = {
    {"negative", "t.mtx", kBanner + "3 3 4\n1 1 2\n2 2 3\n3 1 -4\n3 3 1\n", {}},
    {"nan", "t.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 3\n1 1 2\n2 2 nan\n3 3 1\n", {}},
    {"text", "t.mtx", kBanner + "3 3 3\n1 1 2\n2 2 x\n3 3 1\n", {}},
    {"outside", "t.mtx", kBanner + "3 3 3\n1 1 2\n4 2 3\n3 3 1\n", {}},
    {"fewer_entries", "t.mtx", kBanner + "3 3 4\n1 1 2\n2 2 3\n3 3 1\n", {}},
    {"more_entries", "t.mtx", kBanner + "3 3 2\n1 1 2\n2 2 3\n3 3 1\n", {}},
    {"array_form", "t.mtx", "%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n4\n", {}},
    {"one_active_column", "t.mtx", kBanner + "3 2 3\n1 1 2\n2 1 3\n3 1 1\n", {}},
    {"rank_one", "t.mtx", kBanner + "2 2 4\n1 1 1\n1 2 2\n2 1 2\n2 2 4\n", {}},
    {"sup_row_outside", "t.mtx", kBanner + "3 3 3\n1 1 2\n2 2 3\n3 3 1\n", {"--sup-rows", "5"}},
    {"sup_col_outside", "t.mtx", kBanner + "3 3 3\n1 1 2\n2 2 3\n3 3 1\n", {"--sup-cols", "4"}},
    {"suite_short", "T.MAT", "3\r\n2\r\n1\r\n2\r\n3\r\n", {}},
    {"csv_ragged", "t.csv", ",a,b\nr1,1,2\nr2,3\n", {}},
    {"missing", "none.mtx", "", {}},
    {"names_count", "t.mtx", kBanner + "3 3 3\n1 1 2\n2 2 3\n3 3 1\n", {"--row-names", "names.txt"}},
    {"missing_active", "t.csv", ",a,b,c\nr1,1,NA,2\nr2,3,4,5\nr3,1,1,1\n", {"--sup-rows", "3"}},
    {"every_row_sup", "t.mtx", kBanner + "3 3 3\n1 1 2\n2 2 3\n3 3 1\n", {"--sup-rows", "1-3"}},
    {"every_column_sup", "t.mtx", kBanner + "3 3 3\n1 1 2\n2 2 3\n3 3 1\n", {"--sup-cols", "1-3"}},
};

class MpiRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MpiRefusal, SameMessageAndStatusAsMeridotCaAndNoFiles) {
  SKIP_WITHOUT_MPI();
  const Refusal& r = GetParam();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  if (!r.bytes.empty()) folder.write(r.file, r.bytes);
  folder.write("names.txt", "a\nb\n");
  std::vector<std::string> args = r.args;
  for (std::string& a : args)
    if (a == "names.txt") a = (dir / a).string();
  for (const char* a : {"-q", "--csv"}) args.push_back(a);
  args.push_back((dir / r.file).string());
  const Outcome ref = runCa(args, dir);
  ASSERT_NE(ref.status, 0);
  const std::vector<std::string> expected = messages(ref.err, "meridot-ca");
  ASSERT_FALSE(expected.empty()) << ref.err;
  for (int ranks : {1, 2, 4}) {
    const Outcome mine = runMpi(ranks, kCaMpi, args, dir);
    EXPECT_EQ(mine.status, ref.status) << ranks << " ranks: " << mine.err;
    EXPECT_EQ(messages(mine.err, "meridot-ca-mpi"), expected) << ranks << " ranks";
    EXPECT_FALSE(folder.exists("t-rows.csv") || folder.exists("T-rows.csv")) << "results written for a refused table";
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, MpiRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });

TEST(MpiCommandLine, WrongOptionsEndWithStatusTwoOnEveryRank) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dims", "0", "t.mtx"}, {"--sup-rows", "x", "t.mtx"}, {}, {"a.mtx", "b.mtx"},
        {"table.xls"}, {"--method=dense", "t.mtx"}}) {
    const Outcome mine = runMpi(2, kCaMpi, args, folder.path());
    EXPECT_EQ(mine.status, 2) << mine.err;
    EXPECT_EQ(messages(mine.err, "meridot-ca-mpi").size(), 1u) << "one message, from one rank: " << mine.err;
  }
}

// The programs over MPI speak the user's language, as the other companions:
// French where the locale for messages is French (LC_ALL, LC_MESSAGES or LANG
// alone), English otherwise, on every rank; each refusal is said once, by one
// rank, with the same exit status in either language.
TEST(MpiLanguage, RefusalsAndHelpInTheUsersLanguageAtTwoRanks) {
  SKIP_WITHOUT_MPI();
  // The system's reason for a missing file, as the C library words it in French.
  const locale_t frenchLocale = newlocale(LC_MESSAGES_MASK, "fr_FR.UTF-8", nullptr);
  ASSERT_NE(frenchLocale, locale_t{}) << "the French locale is missing: scripts/install-deps.sh makes it";
  const std::string noSuchFile = strerror_l(ENOENT, frenchLocale);
  freelocale(frenchLocale);
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string missing = (dir / "none.mtx").string(), notPetsc = (dir / "bad.petsc").string();
  const std::string table = (dir / "t.mtx").string(), converted = (dir / "t.petsc").string();
  folder.write("bad.petsc", std::string(64, 'x'));
  folder.write("t.mtx", kBanner + "3 3 3\n1 1 2\n2 2 3\n3 3 1\n");
  folder.write("t.petsc", "kept");
  const std::string fr = "LC_ALL=fr_FR.UTF-8", en = "LC_ALL=C.UTF-8";
  struct Case {
    std::string locale;  // the one variable of the locale set
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string says;  // at the start of a line of the messages (of the output for the help)
  };
  const std::string ca = "meridot-ca-mpi: ", convert = "meridot-mtx2petsc: ";
  const std::vector<Case> cases = {
      {fr, kCaMpi, {missing}, 1, ca + missing + " : ne peut pas \xC3\xAAtre ouvert : " + noSuchFile + "\n"},
      {en, kCaMpi, {missing}, 1, ca + missing + ": cannot be opened: No such file or directory\n"},
      {fr, kCaMpi, {"--dims", "0", table}, 2,
       ca + "--dims prend un nombre de facteurs \xC3\xA0 partir de 1\n"
            "Essayez 'meridot-ca-mpi --help' pour plus d'informations.\n"},
      {en, kCaMpi, {"--dims", "0", table}, 2,
       ca + "--dims takes a number of factors from 1\nTry 'meridot-ca-mpi --help' for more information.\n"},
      {fr, kCaMpi, {"table.xls"}, 2,
       ca + "table.xls : un tableau est NOM.mtx, NOM.petsc, NOM.MAT ou un fichier CSV (.csv, .tsv, .txt)\n"},
      {en, kCaMpi, {"table.xls"}, 2, ca + "table.xls: a table is NAME.mtx, NAME.petsc, NAME.MAT or a CSV file (.csv, .tsv, .txt)\n"},
      {fr, kCaMpi, {notPetsc}, 1,
       ca + notPetsc + " : pas une matrice binaire PETSc (elle commence par le num\xC3\xA9ro de classe 1211216)\n"},
      {en, kCaMpi, {notPetsc}, 1, ca + notPetsc + ": not a PETSc binary matrix (it begins with the class number 1211216)\n"},
      {fr, kCaMpi, {"--sup-rows", "1-3", table}, 1,
       ca + "toutes les lignes sont suppl\xC3\xA9mentaires : il ne reste aucune ligne active \xC3\xA0 analyser\n"},
      {en, kCaMpi, {"--sup-rows", "1-3", table}, 1, ca + "every row is supplementary: no active row is left to analyse\n"},
      {fr, kConvert, {table}, 1, convert + converted + " existe : il est gard\xC3\xA9 (--force \xC3\xA9" "crit par-dessus)\n"},
      {en, kConvert, {table}, 1, convert + converted + " exists: it is kept (--force writes over it)\n"},
      {fr, kConvert, {"-x", table}, 2, convert + "option inconnue ou valeur manquante\n"},
      {en, kConvert, {"-x", table}, 2, convert + "unknown option or missing value\n"},
      {"LANG=fr_FR.UTF-8", kCaMpi, {"--help"}, 0,
       "Utilisation : mpirun -n P meridot-ca-mpi [OPTION]... TABLEAU\nAnalyse des correspondances d'un tableau"},
      {en, kCaMpi, {"--help"}, 0, "Usage: mpirun -n P meridot-ca-mpi [OPTION]... TABLE\nCorrespondence analysis"},
      {"LC_MESSAGES=fr_FR.UTF-8", kConvert, {"--help"}, 0,
       "Utilisation : mpirun -n P meridot-mtx2petsc [OPTION]... TABLEAU\n\xC3\x89" "crit un tableau"},
      {"LANG=C.UTF-8", kConvert, {"--help"}, 0, "Usage: mpirun -n P meridot-mtx2petsc [OPTION]... TABLE\nWrites a table"},
  };
  for (const Case& c : cases) {
    const std::string name = fs::path(c.program).filename().string();
    SCOPED_TRACE(c.locale + " " + name + " " + (c.args.empty() ? "" : c.args[0]));
    // The locale's variables of the test's own environment taken away first.
    std::vector<std::string> argv{meridot::test::findProgram("env")};
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) argv.insert(argv.end(), {"-u", v});
    argv.push_back(c.locale);
    for (const std::string& a : mpirunPrefix(2)) argv.push_back(a);
    argv.push_back(c.program);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome r = run(argv, dir, true);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << r.out;
      EXPECT_EQ(r.out.find(c.says, 1), std::string::npos) << "the help shown by one rank alone";
      continue;
    }
    EXPECT_TRUE(r.err.rfind(c.says, 0) == 0 || r.err.find("\n" + c.says) != std::string::npos) << r.err;
    EXPECT_EQ(messages(r.err, name).size(), 1u) << "one message, from one rank: " << r.err;
  }
  EXPECT_EQ(folder.read("t.petsc"), "kept");
  EXPECT_FALSE(folder.exists("t-rows.csv") || folder.exists("bad-rows.csv"));
}

// The PETSc binary form: the table converted by every rank, then read by
// every rank from its own rows, gives the figures of the Matrix Market file.
TEST(MpiBinary, ConvertedTableGivesTheSameFigures) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string mtx = generated("gaps", dir), binary = (dir / "gaps.petsc").string();
  const Outcome converted = runMpi(3, kConvert, {mtx}, dir);
  ASSERT_EQ(converted.status, 0) << converted.err;
  ASSERT_TRUE(folder.exists("gaps.petsc"));
  // Kept unless --force.
  EXPECT_EQ(runMpi(1, kConvert, {mtx}, dir).status, 1);
  EXPECT_EQ(runMpi(2, kConvert, {"--force", mtx}, dir).status, 0);
  for (const auto& [table, base] : {std::pair{mtx, "text"}, std::pair{binary, "binary"}}) {
    const Outcome r = runMpi(table == mtx ? 2 : 4, kCaMpi, {"-q", "--csv", "-o", (dir / base).string(), table}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::vector<double> signs = signsOf(folder.read("binary-rows.csv"), folder.read("text-rows.csv"));
  Gap gap;
  comparePoints(folder.read("binary-rows.csv"), folder.read("text-rows.csv"), "rows", signs, gap);
  comparePoints(folder.read("binary-cols.csv"), folder.read("text-cols.csv"), "columns", signs, gap);
  EXPECT_LE(gap.worst, 1e-10) << gap.where;
}

// A fault in the rows one rank reads (a negative value in the last rows of a
// binary table, read by the last rank alone): every rank stops, at once, with
// that rank's message, and nothing is written.
TEST(MpiFailure, AFaultOnOneRankStopsEveryRankWithItsMessage) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string mtx = generated("gaps", dir);
  ASSERT_EQ(runMpi(1, kConvert, {mtx}, dir).status, 0);
  // The last value of the file is the last cell of row 40 (the rows are written in order): made negative.
  std::string bytes = folder.read("gaps.petsc");
  ASSERT_GT(bytes.size(), 16u);
  bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] | 0x80);
  folder.write("bad.petsc", bytes);
  for (int ranks : {1, 4}) {
    const Outcome r = runMpi(ranks, kCaMpi, {"-q", "--csv", (dir / "bad.petsc").string()}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> said = messages(r.err, "meridot-ca-mpi");
    ASSERT_EQ(said.size(), 1u) << r.err;
    EXPECT_NE(said[0].find("row 40, column "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("negative value"), std::string::npos) << said[0];
    EXPECT_FALSE(folder.exists("bad-rows.csv"));
  }
}

}  // namespace

namespace {

// The iterations held to one restart (PETSc's own setting, from the
// environment): fewer factors converge than asked, and the run is refused
// with the count of products made, as meridot-ca refuses it, on every rank.
TEST(MpiConvergence, FactorsThatDoNotConvergeAreRefused) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string table = generated("documents", dir);
  std::vector<std::string> argv = mpirunPrefix(2);
  for (const std::string& a : {kCaMpi, std::string("-q"), std::string("--csv"), std::string("--dims"), std::string("8"), table})
    argv.push_back(a);
  std::vector<std::string> env = kMpiEnv;
  env.push_back("PETSC_OPTIONS=-svd_max_it 1");
  const meridot::test::ProcessRun r =
      meridot::test::runProcess(argv, (dir / "out").string(), (dir / "err").string(), env);
  EXPECT_EQ(r.exitStatus, 1);
  const std::vector<std::string> said = messages(folder.read("err"), "meridot-ca-mpi");
  ASSERT_EQ(said.size(), 1u) << folder.read("err");
  EXPECT_EQ(said[0].rfind("the iterations of the truncated decomposition did not converge (", 0), 0u) << said[0];
  EXPECT_FALSE(folder.exists("documents-rows.csv"));
}

}  // namespace

namespace {

// The files of the rows written by every rank at its place (with --quiet)
// hold the bytes meridot-ca's writers give for the whole result, which the
// program writes when rank 0 gathers the rows (for the report): the same
// run of the same table, at 1, 2 and 4 ranks, with names to quote, a name a
// spreadsheet would run, an empty name, supplementary rows and a row left out.
TEST(MpiSpreadRows, EachRankWritesItsRowsAsMeridotCaWritesThem) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string table = generated("gaps", dir);
  std::string names;
  for (int i = 1; i <= 40; ++i) names += i == 3 ? "=SUM(A1)\n" : i == 5 ? "\n" : "r," + std::to_string(i) + "\"\n";
  folder.write("names.txt", names);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (int ranks : {1, 2, 4}) {
    const std::string r = std::to_string(ranks);
    auto args = [&](const std::string& base, const std::string& json) {
      return std::vector<std::string>{"--csv", "--json=" + json, "-o", (dir / base).string(), "--sup-rows", "2,9,30-33",
                                      "--row-names", (dir / "names.txt").string(), table};
    };
    // Gathered: the report asked for.
    const Outcome gathered = runMpi(ranks, kCaMpi, args("g" + r, (dir / ("g" + r + ".json")).string()), dir);
    ASSERT_EQ(gathered.status, 0) << gathered.err;
    std::vector<std::string> spread = args("s" + r, (dir / ("s" + r + ".json")).string());
    spread.insert(spread.begin(), "-q");
    const Outcome mine = runMpi(ranks, kCaMpi, spread, dir);
    ASSERT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(mine.err, gathered.err) << "the same notes";
    for (const char* end : {"-rows.csv", "-cols.csv", "-eig.csv", ".json"}) {
      const std::string ours = folder.read("s" + r + end);
      EXPECT_GT(ours.size(), 100u) << end;
      EXPECT_EQ(ours, folder.read("g" + r + end)) << ranks << " ranks: " << end;
    }
    EXPECT_NE(folder.read("s" + r + "-rows.csv").find("'=SUM(A1)"), std::string::npos);
    // A stream (a named pipe): rank 0 writes every rank's lines in order.
    std::vector<std::string> argv{"sh", "-c", "cat \"$1\" > \"$2\" & shift 2; \"$@\"; status=$?; wait; exit $status", "sh",
                                  (dir / "pipe").string(), (dir / ("p" + r + ".json")).string()};
    for (const std::string& a : mpirunPrefix(ranks)) argv.push_back(a);
    argv.push_back(kCaMpi);
    std::vector<std::string> piped = args("p" + r, (dir / "pipe").string());
    piped.insert(piped.begin(), "-q");
    argv.insert(argv.end(), piped.begin(), piped.end());
    const Outcome streamed = run(argv, dir, true);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(folder.read("p" + r + ".json"), folder.read("g" + r + ".json")) << ranks << " ranks, through a pipe";
    // Standard output.
    std::vector<std::string> out = args("o" + r, "-");
    out.insert(out.begin(), "-q");
    const Outcome shown = runMpi(ranks, kCaMpi, out, dir);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, folder.read("g" + r + ".json")) << ranks << " ranks, on standard output";
  }
}

// Every file of the folder whose name begins with a dot (the new files not put in place).
std::vector<std::string> hiddenFiles(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') found.push_back(e.path().filename().string());
  return found;
}

// A rank that cannot write its rows (the size of its files limited to 512
// bytes, its rows lying past them): every rank stops with its message, the
// old files stay as they were and no new file is left.
TEST(MpiSpreadRows, ARankThatCannotWriteStopsEveryRankAndLeavesNoFile) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string table = generated("documents", dir);
  folder.write("out-rows.csv", "old rows\n");
  folder.write("out.json", "old json\n");
  std::vector<std::string> argv = mpirunPrefix(1);
  const std::vector<std::string> args{"-q", "--csv", "--json=" + (dir / "out.json").string(), "-o", (dir / "out").string(), table};
  argv.push_back(kCaMpi);
  argv.insert(argv.end(), args.begin(), args.end());
  // The second rank's limit: the signal of a file grown past it ignored, so that the write fails instead.
  for (const char* a : {":", "-n", "1", "sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh", kCaMpi.c_str()})
    argv.push_back(a);
  argv.insert(argv.end(), args.begin(), args.end());
  const Outcome r = run(argv, dir, true);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> said = messages(r.err, "meridot-ca-mpi");
  ASSERT_EQ(said.size(), 1u) << r.err;
  EXPECT_EQ(said[0], (dir / "out-rows.csv").string() + ": cannot be written (" + std::strerror(EFBIG) + ")");
  EXPECT_EQ(folder.read("out-rows.csv"), "old rows\n");
  EXPECT_EQ(folder.read("out.json"), "old json\n");
  EXPECT_FALSE(folder.exists("out-eig.csv") || folder.exists("out-cols.csv"));
  EXPECT_EQ(hiddenFiles(dir), std::vector<std::string>{});
}

// The rules of meridot-ca's files hold for the files every rank writes into:
// never over the table read, never a folder.
TEST(MpiSpreadRows, TheFilesOfTheRowsKeepTheRulesOfTheOutputs) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string table = generated("gaps", dir);
  const std::string before = folder.read("gaps.mtx");
  fs::create_directory(dir / "t-rows.csv");
  const Outcome input = runMpi(2, kCaMpi, {"-q", "--json=" + table, table}, dir);
  EXPECT_EQ(input.status, 1);
  ASSERT_FALSE(messages(input.err, "meridot-ca-mpi").empty());
  EXPECT_EQ(messages(input.err, "meridot-ca-mpi").back(),
            table + " is the file read: it is not written over; name another output");
  EXPECT_EQ(folder.read("gaps.mtx"), before);
  const Outcome tree = runMpi(2, kCaMpi, {"-q", "--csv", "-o", (dir / "t").string(), table}, dir);
  EXPECT_EQ(tree.status, 1);
  ASSERT_FALSE(messages(tree.err, "meridot-ca-mpi").empty());
  EXPECT_EQ(messages(tree.err, "meridot-ca-mpi").back(),
            (dir / "t-rows.csv").string() + " is a folder: the results cannot take its name");
  EXPECT_EQ(hiddenFiles(dir), std::vector<std::string>{});
}

}  // namespace

namespace {

// A gzip file, made by gzip itself beside the table.
bool gzipBeside(const std::string& path) {
  const std::string gzip = meridot::test::findProgram("gzip");
  return !gzip.empty() && meridot::test::runProcess({gzip, "-k", "-f", path}).ok();
}

// A compressed table, decompressed by rank 0 as it streams and shared out in
// blocks of whole lines: the results of the plain file, to the byte, at 1,
// 2 and 4 ranks (a table of several blocks, every rank given some), with the
// notes of its rows and columns left out; and the same refusals.
TEST(MpiCompressed, AGzipTableGivesTheResultsOfThePlainOne) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string big = generated("big", dir);
  ASSERT_GT(fs::file_size(big), std::uintmax_t{3} << 20) << "several blocks of text";
  const std::string gaps = generated("gaps", dir);
  ASSERT_TRUE(gzipBeside(big) && gzipBeside(gaps)) << "gzip";
  for (const auto& [table, args] : {std::pair{big, std::vector<std::string>{"--dims", "4", "--sup-rows", "1-20"}},
                                    std::pair{gaps, std::vector<std::string>{"--sup-cols", "1"}}}) {
    for (int ranks : {1, 2, 4}) {
      const std::string r = std::to_string(ranks);
      Outcome runs[2];
      for (int gz = 0; gz < 2; ++gz) {
        std::vector<std::string> a = args;
        for (const std::string& x : {std::string("-q"), std::string("--csv"), std::string("-o"),
                                     (dir / ((gz ? "z" : "p") + r)).string(), table + (gz ? ".gz" : "")})
          a.push_back(x);
        runs[gz] = runMpi(ranks, kCaMpi, a, dir);
        ASSERT_EQ(runs[gz].status, 0) << runs[gz].err;
      }
      EXPECT_EQ(messages(runs[1].err, "meridot-ca-mpi"), messages(runs[0].err, "meridot-ca-mpi")) << table;
      for (const char* end : {"-rows.csv", "-cols.csv", "-eig.csv"})
        EXPECT_EQ(folder.read("z" + r + end), folder.read("p" + r + end)) << table << " at " << ranks << " ranks: " << end;
    }
  }
  // A fault in the text: meridot-ca's message, with its line.
  std::string bad = folder.read("gaps.mtx");
  bad.replace(bad.rfind("\n", bad.size() - 2) + 1, 1, "x");
  folder.write("bad.mtx", bad);
  ASSERT_TRUE(gzipBeside((dir / "bad.mtx").string()));
  const Outcome ref = runCa({"-q", "--csv", (dir / "bad.mtx.gz").string()}, dir);
  ASSERT_EQ(ref.status, 1);
  for (int ranks : {1, 3}) {
    const Outcome mine = runMpi(ranks, kCaMpi, {"-q", "--csv", (dir / "bad.mtx.gz").string()}, dir);
    EXPECT_EQ(mine.status, 1);
    EXPECT_EQ(messages(mine.err, "meridot-ca-mpi"), messages(ref.err, "meridot-ca")) << ranks << " ranks";
  }
}

// A gzip file cut short: refused on every rank with meridot-ca's message,
// nothing written, no rank left waiting (mpirun runs under a time limit).
TEST(MpiCompressed, ATruncatedGzipTableIsRefusedOnEveryRank) {
  SKIP_WITHOUT_MPI();
  TempFolder folder(false);
  const fs::path& dir = folder.path();
  const std::string table = generated("documents", dir);
  ASSERT_TRUE(gzipBeside(table));
  const std::string whole = folder.read("documents.mtx.gz");
  folder.write("cut.mtx.gz", whole.substr(0, whole.size() / 2));
  const Outcome ref = runCa({"-q", "--csv", (dir / "cut.mtx.gz").string()}, dir);
  ASSERT_EQ(ref.status, 1);
  const std::vector<std::string> expected = messages(ref.err, "meridot-ca");
  ASSERT_EQ(expected.size(), 1u) << ref.err;
  for (int ranks : {1, 2, 4}) {
    const Outcome mine = runMpi(ranks, kCaMpi, {"-q", "--csv", (dir / "cut.mtx.gz").string()}, dir);
    EXPECT_EQ(mine.status, 1) << mine.err;
    EXPECT_EQ(messages(mine.err, "meridot-ca-mpi"), expected) << ranks << " ranks";
    EXPECT_FALSE(folder.exists("cut.mtx-rows.csv") || folder.exists("cut-rows.csv"));
  }
}

}  // namespace
