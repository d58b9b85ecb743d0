// VOLTRIX2 over any table file, the whole run: loading, the copy of the table on
// the printer (or not), the names (or not), the analysis, the report and the
// results file. A table the analysis cannot treat is refused with its message
// before the report; the only error stops left are those of the loading (6 for
// a count or a number beyond range, 62 for a file that ends too soon). The
// table file is never changed, and a results file holds 3 + 4 (L + C) numbers.
// With bit 4 of the course, the bytes after the first byte 30 of the file are
// a names file beside the table: a run that does not name the points leaves it
// as it was; one that names them writes L + C names and the record of the
// table, each name the one typed or, for an empty reply, the name known before.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/checks.h"
#include "analysis/compute.h"
#include "analysis/jacobi.h"
#include "analysis/report.h"
#include "analysis/voltrix2.h"
#include "common/namesfile.h"
#include "harness.h"

using namespace meridot;
using namespace meridot::fuzz;

namespace {
ScriptKeys keys;
CountingPrinter printer;

template <std::size_t N>
bool zeroFrom(const float (&a)[N], int first) {
  for (std::size_t i = static_cast<std::size_t>(first); i < N; ++i)
    if (a[i] != 0) return false;
  return true;
}
template <std::size_t N, std::size_t M>
bool zeroOutside(const float (&a)[N][M], int rows, int columns) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < M; ++j)
      if ((i == 0 || j == 0 || i > static_cast<std::size_t>(rows) || j > static_cast<std::size_t>(columns)) &&
          a[i][j] != 0)
        return false;
  return true;
}
template <std::size_t N, std::size_t M>
bool finiteInside(const float (&a)[N][M], int rows, int columns) {
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j)
      if (!std::isfinite(a[i][j])) return false;
  return true;
}

// The analysis of a table the run has just treated, step by step on a record of
// our own: what lies beyond the table's rows and columns stays zero (nothing is
// written outside the table, which the sanitizer cannot see inside one record),
// and every quantity reported is a finite number.
void checkRecord() {
  auto run = std::make_unique<AnalysisRun>();
  run->tableName = "T";
  Console& con = freshConsole(keys, printer);
  keys.keys.clear();
  loadTable(con, *run);
  computeMasses(*run);
  buildCorrMatrix(*run);
  jacobiEigen(*run, run->columnCount);
  FUZZ_CHECK(!findSpectrumProblem(*run), "a table refused the second time");
  printReport(*run, con.printer);
  const int L = run->rowCount, C = run->columnCount;
  FUZZ_CHECK(zeroOutside(run->freq, L, C), "freq written outside the table");
  FUZZ_CHECK(zeroFrom(run->rowMass, L + 1) && zeroFrom(run->rowDist2, L + 1), "row arrays written beyond L");
  FUZZ_CHECK(zeroFrom(run->columnMass, C + 1) && zeroFrom(run->columnDist2, C + 1) &&
                 zeroFrom(run->eigenValues, C + 1) && zeroFrom(run->inertiaPercent, C + 1),
             "column arrays written beyond C");
  FUZZ_CHECK(zeroOutside(run->corrMatrix, C, C) && zeroOutside(run->eigenVectors, C, C),
             "matrices written beyond C");
  FUZZ_CHECK(zeroOutside(run->columnCoord, C, reportedFactors) && zeroOutside(run->rowCoord, L, reportedFactors),
             "coordinates written beyond the table");
  FUZZ_CHECK(finiteInside(run->rowCoord, L, reportedFactors) && finiteInside(run->columnCoord, C, reportedFactors),
             "a coordinate that is not finite");
  for (int k = 1; k <= C; ++k)
    FUZZ_CHECK(std::isfinite(run->eigenValues[k]) && std::isfinite(run->inertiaPercent[k]),
               "an eigenvalue or a share that is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ProgramInput in = splitInput(data, size);
  std::string_view table = in.file;
  std::optional<std::string> namesBefore;
  if (in.course & 4) {
    std::size_t cut = in.file.find('\x1e');
    if (cut != std::string_view::npos) {
      table = in.file.substr(0, cut);
      namesBefore = std::string(in.file.substr(cut + 1));
    }
  }
  Console& con = startOnTable(table, keys, printer);
  if (namesBefore) writeFile("T.NOM", *namesBefore);
  keys.line((in.course & 1) ? "N" : "O");  // the copy of the table
  // Point k is given an empty reply when bit k % 8 of the detail is set.
  auto emptyReply = [&](int k) { return ((in.detail >> (k % 8)) & 1) != 0; };
  if (in.course & 2) {
    keys.line("O");
    for (int k = 1; k <= 80; ++k) keys.line(emptyReply(k) ? "" : "nom");
  } else {
    keys.line("N");
  }
  keys.line("x");  // the key after a refusal

  Outcome out = runDialogue(con, voltrix2);
  checkProgramEnd(out, "VOLTRIX2", {errOverflow, errPastEnd}, true);
  std::string after;
  FUZZ_CHECK(readFile("T.MAT", after) && after == table, "the table file changed");
  std::string namesAfter;
  const bool named = readFile("T.NOM", namesAfter);
  if (!(in.course & 2) || out.end != End::Chained) {
    FUZZ_CHECK(named == namesBefore.has_value() && (!named || namesAfter == *namesBefore),
               "the names file changed without naming");
  }

  std::string results;
  if (readFile("T.FAC", results)) {
    FUZZ_CHECK(out.end == End::Chained, "a results file without the end of the run");
    FileChannels reader;
    reader.open(1, "T.FAC", 'I');
    float L = reader.readFileNumber(1);
    float C = reader.readFileNumber(1);
    long count = 2;
    while (!reader.atEnd(1)) {
      reader.readFileNumber(1);
      ++count;
    }
    FUZZ_CHECK(count == 3 + 4 * static_cast<long>(L + C), "%ld numbers in the results file", count);
    checkRecord();
    if (in.course & 2) {
      const auto points = static_cast<std::size_t>(L + C);
      FUZZ_CHECK(named, "no names file after naming");
      NamesFile written = parseNamesFile(namesAfter);
      FUZZ_CHECK(written.table && written.table->rows == static_cast<int>(L) &&
                     written.table->columns == static_cast<int>(C) && written.names.size() == points,
                 "the names file does not name the %zu points of its table", points);
      std::vector<std::string> known;
      if (namesBefore) {
        NamesFile before = parseNamesFile(*namesBefore);
        if (before.names.size() == points &&
            (!before.table || (before.table->rows == static_cast<int>(L) && before.table->columns == static_cast<int>(C))))
          known = before.names;
      }
      for (std::size_t k = 1; k <= points && written.names.size() == points; ++k) {
        std::string expected = emptyReply(static_cast<int>(k)) ? (known.empty() ? "" : known[k - 1]) : "nom";
        for (char& c : expected) c = (c == '\r' || c == '\n') ? ' ' : c;
        FUZZ_CHECK(written.names[k - 1] == expected, "point %zu is named \"%s\"", k, written.names[k - 1].c_str());
      }
    }
  }
  return 0;
}
