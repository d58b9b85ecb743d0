// The state of one run of the analysis program: the loaded table and every
// quantity computed from it, in fixed-capacity single-precision arrays.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace meridot {

// Capacities of the program: at most 50 rows and 30 columns; 4 factors reported.
inline constexpr int maxRows = 50;
inline constexpr int maxColumns = 30;
inline constexpr int reportedFactors = 4;

// Every array is indexed from 1, as the formulas are written; entry 0 exists
// but is never used. Entries beyond the current row and column counts are
// never written and stay zero. Value-initialisation leaves everything at zero.
struct AnalysisRun {
  std::string tableName;  // the reply to the file question, used as typed
  int16_t rowCount = 0;     // L
  int16_t columnCount = 0;  // C
  int16_t factorCount = 0;  // always 4 once the table is loaded

  // x(i, j): the raw table after loading, relative frequencies after computeMasses.
  float freq[maxRows + 1][maxColumns + 1] = {};
  // The digest of the table as loaded (its counts and values), which the names
  // file records.
  std::uint64_t tableDigest = 0;
  // Entries 1..L name the rows, L+1..L+C the columns, in UTF-8; empty unless
  // the user names them.
  std::vector<std::string> pointNames;

  float grandTotal = 0;                     // T
  float rowMass[maxRows + 1] = {};          // r(i)
  float columnMass[maxColumns + 1] = {};    // c(j)
  float corrMatrix[maxColumns + 1][maxColumns + 1] = {};  // W
  float columnDist2[maxColumns + 1] = {};   // dc(j)
  // V: unit eigenvectors (one per column) after jacobiEigen, column
  // coordinates of every eigenvector after computeColumnCoordinates.
  float eigenVectors[maxColumns + 1][maxColumns + 1] = {};
  float eigenValues[maxColumns + 1] = {};   // lambda(k), decreasing; entry 1 trivial
  float totalInertia = 0;
  float inertiaPercent[maxColumns + 1] = {};  // entries 2..C
  float columnCoord[maxColumns + 1][reportedFactors + 1] = {};  // g(j, a)
  float rowCoord[maxRows + 1][reportedFactors + 1] = {};        // f(i, a)
  float rowDist2[maxRows + 1] = {};         // dr(i)
  // Contributions of the point being printed to factors 1..4.
  float absContrib[reportedFactors + 1] = {};
  float relContrib[reportedFactors + 1] = {};
};

}  // namespace meridot
