/*
 * Prints the analysis section by section, finishing its computation on the way, then saves the
 * coordinates and point names to files. The inertia shares, coordinates and row distances are
 * computed inside the section that first needs them, so the sections run once and in order, on a
 * run already diagonalised by jacobiEigen but not yet passed to computeFactors. Each point's
 * contributions go through absContrib and relContrib, overwritten just before its line is printed.
 * The results file reads the coordinates the report leaves in run.
 */
#include "analysis/report.h"

#include <string>

#include "analysis/compute.h"
#include "common/namesfile.h"
#include "common/numbers.h"

namespace meridot {

namespace {

const char* const contributionPattern = "#######.##";
const char* const coordinatePattern = "+#.###";

// n must not be negative: the cast would turn it into an enormous length.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// One line of a contribution table: the identifier, then absolute and relative
// contribution for factors 1 to 4.
void printContributionLine(const AnalysisRun& run, Printer& p, int identifier) {
  p.printNumber(static_cast<float>(identifier));
  for (int a = 1; a <= reportedFactors; ++a) {
    p.printText(usingField(contributionPattern, run.absContrib[a]));
    p.printText(usingField(contributionPattern, run.relContrib[a]));
  }
  p.endLine();
}

void printInertiaShares(AnalysisRun& run, Printer& p) {
  computeInertiaShares(run);
  p.endLine();
  p.endLine();
  p.tab(30);
  p.printText("Pourcentage d'information par facteur");
  p.endLine();
  for (int a = 1; a <= reportedFactors; ++a) {
    p.printNumber(static_cast<float>(a));
    p.printZone();
  }
  p.endLine();
  // Factor a sits at index a + 1, after the trivial eigenvalue. The shares are of all C - 1
  // factors, so the four printed reach about 100 only when C is 5.
  for (int a = 1; a <= reportedFactors; ++a) {
    p.printNumber(run.inertiaPercent[a + 1]);
    p.printZone();
  }
  p.endLine();
  p.endLine();
}

void printColumnTable(AnalysisRun& run, Printer& p) {
  // Rescales eigenVectors in place, so a second call would scale them twice. The shares come first
  // because they make eigenvalues 2 to C non-negative before their square roots are taken.
  computeColumnCoordinates(run);
  for (const char* h : {"     C.ABSO.F1", " C.RELA.F1", " C.ABSO.F2", " C.RELA.F2", " C.ABSO.F3",
                        " C.RELA.F3.", " C.ABSO.F4", " C.RELA.F4"})
    p.printText(h);
  p.endLine();
  for (int j = 1; j <= run.columnCount; ++j) {
    columnContributions(run, j);
    // Columns are numbered on from the rows: with 50 rows, column 1 is point 51.
    printContributionLine(run, p, run.rowCount + j);
  }
}

void printRowTable(AnalysisRun& run, Printer& p) {
  computeRowCoordinates(run);
  p.endLine();
  p.printText("IDENTIFICAT.");
  p.endLine();
  for (const char* h : {"      C.ABSO.F1", " C.RELA.F1", " C.ABSO.F2", " C.RELA.F2", " C.ABSO.F3",
                        " C.RELA.F3", " C.ABSO.F4", " C.RELA.F4"})
    p.printText(h);
  p.endLine();
  // Must precede rowContributions, which divides by these distances.
  computeRowDistances(run);
  for (int i = 1; i <= run.rowCount; ++i) {
    rowContributions(run, i);
    printContributionLine(run, p, i);
  }
}

void printCoordinateHeading(Printer& p, const char* first) {
  p.printText(first);
  p.printZone();
  p.printText("      F2");
  p.printZone();
  p.printText("        F3");
  p.printZone();
  p.printText("          F4");
  p.endLine();
}

void printCoordinateLine(Printer& p, int identifier, const float (&coord)[reportedFactors + 1],
                         int firstGap) {
  p.printNumber(static_cast<float>(identifier));
  for (int a = 1; a <= reportedFactors; ++a) {
    // No gap precedes F1; firstGap applies only before F2, and F3 and F4 get 10 blanks.
    if (a > 1) p.printText(blanks(a == 2 ? firstGap : 10));
    p.printText(usingField(coordinatePattern, coord[a]));
  }
  p.endLine();
}

void printCoordinates(const AnalysisRun& run, Printer& p) {
  p.endLine();
  p.tab(30);
  p.printText("COORDONNEES DES POINTS");
  p.endLine();
  printCoordinateHeading(p, "    F1");
  for (int i = 1; i <= run.rowCount; ++i) printCoordinateLine(p, i, run.rowCoord[i], 10);
  p.endLine();
  p.endLine();
  printCoordinateHeading(p, "       F1");
  for (int j = 1; j <= run.columnCount; ++j)
    printCoordinateLine(p, run.rowCount + j, run.columnCoord[j], 11);
  p.endLine();
}

}  // namespace

void printReport(AnalysisRun& run, Printer& printer) {
  printInertiaShares(run, printer);
  printColumnTable(run, printer);
  printRowTable(run, printer);
  printCoordinates(run, printer);
}

void writeResultsFile(const AnalysisRun& run, FileChannels& files) {
  files.open(1, run.tableName + ".FAC", 'O');
  files.printNumber(1, run.rowCount);
  files.printZone(1);
  files.printNumber(1, run.columnCount);
  files.printZone(1);
  files.printNumber(1, run.factorCount);
  files.endLine(1);
  // After the three counts come four values per row, then four per column: a 5 x 6 table gives 20,
  // then 24.
  for (int i = 1; i <= run.rowCount; ++i)
    for (int a = 1; a <= reportedFactors; ++a) files.printNumber(1, run.rowCoord[i][a]);
  for (int j = 1; j <= run.columnCount; ++j)
    for (int a = 1; a <= reportedFactors; ++a) files.printNumber(1, run.columnCoord[j][a]);
  files.close(1);
}

void writeNamesFile(const AnalysisRun& run, FileChannels& files) {
  if (run.pointNames.empty()) return;
  // Element 0 is skipped, as points count from 1; the empty test above keeps begin() + 1 valid.
  const std::vector<std::string> names(run.pointNames.begin() + 1, run.pointNames.end());
  writeNamesFile(files, 1, run.tableName + ".NOM",
                 TableRecord{run.rowCount, run.columnCount, run.tableDigest}, names);
}

}  // namespace meridot
