// Recognition of degenerate and over-capacity tables. Without these checks the
// program would store a table beyond its arrays, or stop on a division by zero
// in the middle of the report. Messages are in code page 437: \x82 is e acute,
// \x8A e grave, \x85 a grave.
//
// The rounding tolerance (analysisTolerance, 2 * max(L, C) * FLT_EPSILON) is
// measured against the trivial eigenvalue 1, the largest eigenvalue of the
// matrix and the scale of its elements and of the squared distances:
// - the elements of the matrix and the column distances are running
//   single-precision sums over the L rows, whose rounding error can reach about
//   L/2 units of FLT_EPSILON, plus one or two for the rounding of the inputs;
// - the rotations over C columns add a few units of FLT_EPSILON per rotation
//   touching an element. The elements they leave below the final threshold
//   (up to 0.0001 * nu / C, far more than rounding) do not move a zero
//   eigenvalue: the matrix is positive semi-definite, so the diagonal elements
//   of a block of zero eigenvalues are themselves zero up to rounding.
// An eigenvalue that is mathematically zero therefore comes out within
// max(L, C) * FLT_EPSILON of zero (on thousands of tables of rank 1 to 4 the
// largest seen was 0.08 times that), and the trivial one as close to 1; twice
// that bound is the tolerance, at most 1.2e-5 for a 50 x 30 table. A factor
// carrying less (a thousandth of a per cent of the trivial inertia) cannot be
// told apart from rounding by the single-precision method. The same tolerance
// tells a point at the centre (distance zero up to rounding) from the others.
#include "analysis/checks.h"

#include <cfloat>

#include "analysis/compute.h"
#include "common/arith.h"

namespace meridot {

namespace {

std::string counted(int n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + ((n == 0 || n == 1) ? singular : plural);
}

std::optional<std::string> countProblem(int n, int least, int most, const char* singular,
                                        const char* plural) {
  if (n < 0)
    return std::string("Le nombre de ") + plural + " lu dans le fichier (" + std::to_string(n) +
           ") est incorrect : analyse impossible.";
  if (n > most)
    return "Le tableau a " + counted(n, singular, plural) + ", or l'analyse en accepte " +
           std::to_string(most) + " au plus.";
  if (n < least)
    return "Le tableau a " + counted(n, singular, plural) + ", or l'analyse en demande au moins " +
           std::to_string(least) + ".";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findCountProblem(int rowCount, int columnCount) {
  if (auto problem = countProblem(rowCount, 5, maxRows, "ligne", "lignes")) return problem;
  return countProblem(columnCount, 5, maxColumns, "colonne", "colonnes");
}

std::optional<std::string> findTableProblem(const AnalysisRun& run) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  if (auto problem = findCountProblem(L, C)) return problem;
  const auto& x = run.freq;

  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= C; ++j)
      if (x[i][j] < 0)
        return "La valeur de la ligne " + std::to_string(i) + ", colonne " + std::to_string(j) +
               " est n\x82gative : analyse impossible.";

  // With no negative value a total is zero exactly when every value is zero.
  for (int i = 1; i <= L; ++i) {
    bool empty = true;
    for (int j = 1; j <= C; ++j) empty = empty && x[i][j] == 0;
    if (empty) return "La ligne " + std::to_string(i) + " a un total nul : analyse impossible.";
  }
  for (int j = 1; j <= C; ++j) {
    bool empty = true;
    for (int i = 1; i <= L; ++i) empty = empty && x[i][j] == 0;
    if (empty) return "La colonne " + std::to_string(j) + " a un total nul : analyse impossible.";
  }

  // The totals as computeMasses forms them, so that neither overflows nor a mass
  // vanishes there. A mass below the smallest normal number would give distances
  // beyond single precision.
  RawTotals totals;
  if (!sumRawTable(run, totals))
    return std::string("Le total du tableau d\x82passe la capacit\x82 des nombres : analyse impossible.");
  const auto& rowTotal = totals.row;
  const auto& columnTotal = totals.column;
  const float T = totals.grand;
  for (int i = 1; i <= L; ++i)
    if (static_cast<float>(Real(rowTotal[i]) / Real(T)) < FLT_MIN)
      return "La ligne " + std::to_string(i) +
             " a un total trop petit devant celui du tableau : analyse impossible.";
  for (int j = 1; j <= C; ++j)
    if (static_cast<float>(Real(columnTotal[j]) / Real(T)) < FLT_MIN)
      return "La colonne " + std::to_string(j) +
             " a un total trop petit devant celui du tableau : analyse impossible.";
  return std::nullopt;
}

std::optional<std::string> findSpectrumProblem(const AnalysisRun& run) {
  const int C = run.columnCount;
  const float tolerance = analysisTolerance(run);
  const auto& lambda = run.eigenValues;

  // A second eigenvalue of 1: the trivial factor is not alone at 1, the rows and
  // columns split into groups with no count in common.
  if (C >= 2 && lambda[2] >= 1.0f - tolerance)
    return std::string(
        "Le tableau se s\x82pare en blocs ind\x82pendants (deuxi\x8Ame valeur propre \x82gale \x85 1) : "
        "analyse impossible.");

  int nonZero = 0;
  for (int k = 2; k <= C; ++k)
    if (lambda[k] > tolerance) ++nonZero;
  if (nonZero < reportedFactors) {
    std::string count = nonZero == 0   ? "n'a aucune valeur propre non nulle"
                        : nonZero == 1 ? "n'a qu'une valeur propre non nulle"
                                       : "n'a que " + std::to_string(nonZero) + " valeurs propres non nulles";
    return "Le tableau " + count + " apr\x8As la premi\x8Are, il en faut " +
           std::to_string(reportedFactors) + " : analyse impossible.";
  }
  return std::nullopt;
}

}  // namespace meridot
