// VOLTRIX2 over any table file, the whole run: loading, the copy of the table on
// the printer (or not), the names (or not), the analysis, the report and the
// results file. A table the analysis cannot treat is refused with its message
// before the report; the only error stops left are those of the loading (6 for
// a count or a number beyond range, 62 for a file that ends too soon). The
// table file is never changed, and a results file holds 3 + 4 (L + C) numbers.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/checks.h"
#include "analysis/compute.h"
#include "analysis/jacobi.h"
#include "analysis/report.h"
#include "analysis/voltrix2.h"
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
  Console& con = console();
  resetConsole(keys, printer);
  keys.keys.clear();
  loadTable(*run);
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
  clearFolder();
  writeFile("T.MAT", in.file);
  resetConsole(keys, printer);
  keys.keys.clear();
  keys.line("T");
  keys.line((in.course & 1) ? "N" : "O");  // the copy of the table
  if (in.course & 2) {
    keys.line("O");
    for (int k = 0; k < 80; ++k) keys.line("nom");
  } else {
    keys.line("N");
  }
  keys.line("x");  // the key after a refusal

  Outcome out = runDialogue(voltrix2);
  if (out.end == End::Chained) {
    FUZZ_CHECK(out.program == "MERIDOT.EXE", "started %s", out.program.c_str());
  } else if (out.end == End::Error) {
    FUZZ_CHECK(oneOf(out.code, {errOverflow, errPastEnd}), "error %d", out.code);
  } else {
    FUZZ_CHECK(out.end == End::InputEnded, "VOLTRIX2 ended in another way (%d)", static_cast<int>(out.end));
  }
  std::string after;
  FUZZ_CHECK(readFile("T.MAT", after) && after == in.file, "the table file changed");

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
  }
  return 0;
}
