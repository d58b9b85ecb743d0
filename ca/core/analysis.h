// Correspondence analysis of a table in double precision: the singular value
// decomposition of the standardized residuals
//   S = D_r^(-1/2) (P - r c') D_c^(-1/2),
// in full for a table whose smaller side is small, otherwise truncated, with S
// applied as an operator over the sparse table (the rank-one term never stored).
#pragma once
#include <functional>
#include <vector>

#include "ca/core/notes.h"
#include "ca/core/table.h"

namespace meridot::ca {

enum class Method { Auto, Dense, Sparse };

struct Options {
  int dims = 5;                           // factors asked for
  bool dimsGiven = false;                 // asked for on the command line
  std::vector<std::ptrdiff_t> supRows;    // 0-based, ascending
  std::vector<std::ptrdiff_t> supColumns;
  Method method = Method::Auto;
  int threads = 0;                        // 0: every core
  // The smaller side from which the full decomposition of a table held whole
  // goes through the Gram matrix of that side rather than the SVD of S.
  std::ptrdiff_t gramFrom = 300;
  // Called with each note as soon as it is known (left-out points, fewer
  // factors), even when the analysis then fails.
  std::function<void(const Note&)> notify;
  // Called during the long steps with the stage reached and, for the
  // iterations, the products made so far (for a progress line).
  std::function<void(Stage, long)> progress;
};

// The figures of a set of points (the active rows, or the active columns).
struct Points {
  std::vector<std::ptrdiff_t> index;  // 0-based row or column of the table
  Eigen::VectorXd mass, dist2, inertia, quality;
  Eigen::MatrixXd principal, standard, contribution, cos2;  // point x factor; contribution in per cent
};

// Supplementary points: each one's profile taken over the active points of the
// other side (the active columns kept, for a row), placed by the transition
// formula. A point with nothing on them, or with a missing value (NaN) among
// them, is not placed: its figures are NaN.
struct SupplementaryPoints {
  std::vector<std::ptrdiff_t> index;
  std::vector<bool> placed;
  Eigen::VectorXd dist2, quality;
  Eigen::VectorXd outside;  // the share of the point's total (its known cells) off the active points, 0 to 1
  Eigen::MatrixXd principal, cos2;
};

struct Result {
  double total = 0;                // grand total of the active table
  Eigen::VectorXd eigenvalues;     // of the factors kept, largest first
  Eigen::VectorXd singularValues;
  double totalInertia = 0;
  double chiSquare = 0, pValue = 0;
  double degreesOfFreedom = 0;
  bool fullDecomposition = false;  // the dense path: every eigenvalue is known
  Eigen::VectorXd allEigenvalues;  // the full path: every non-zero eigenvalue
  bool sparsePath = false;
  int iterations = 0;              // of the truncated path
  Points rows, columns;
  SupplementaryPoints supRows, supColumns;
  std::vector<std::ptrdiff_t> zeroRows, zeroColumns;  // left out: their total is zero
  std::vector<Note> notes;         // left-out points, fewer factors
};

// Runs the analysis; throws Failure for a table it cannot analyse (fewer than
// two active rows or columns, no dependence at all, the iterations not
// converging, a missing value in an active cell), std::bad_alloc when memory
// runs out. A cell of the table that is NaN is a missing value: allowed where
// a supplementary row meets a supplementary column, it leaves a supplementary
// point that has it among the active points unplaced. Any table of finite
// non-negative doubles is analysed, whatever its scale: the figures do not
// depend on it (the total and the chi-square aside, which are infinite when
// they lie beyond the range of a double).
Result analyse(const Table& table, const Options& options);

// The largest table side for which the full decomposition is taken by itself.
inline constexpr std::ptrdiff_t denseLimit = 2000;

// The steps of analyse, for a program that holds the table otherwise (spread
// over the ranks of an MPI run) and has its own decomposition: the same rules
// and the same figures.
struct Decomposition;

// Which rows and columns (1) of a rows x columns table the options make
// supplementary; Failure for one outside the table, or when no row or no
// column is left active.
struct SupplementarySets {
  std::vector<char> rows, columns;
};
SupplementarySets supplementarySets(std::ptrdiff_t rows, std::ptrdiff_t columns, const Options& options);
// A note of its kind about the points given (their numbers in the table).
Note pointsNote(NoteKind kind, const std::vector<std::ptrdiff_t>& points);

// The factors kept out of a decomposition of S whose active table is la x lc:
// the singular values above its rank cut, at most as many as asked for and
// vouched for; fills res.fullDecomposition and res.allEigenvalues, gives the
// notes of a table of lower rank; Failure (RankOne) when none is left.
std::ptrdiff_t factorsKept(const Decomposition& d, const Options& o, std::ptrdiff_t la, std::ptrdiff_t lc,
                           Result& res, const std::function<void(Note)>& note);
// The singular vectors of the factors kept, each turned so that its largest
// column entry is positive: the same orientation whatever the path.
void orient(Eigen::MatrixXd& u, Eigen::MatrixXd& v);
// Standard coordinates from singular vectors and the masses of their points.
Eigen::MatrixXd standardOf(const Eigen::MatrixXd& vectors, const std::vector<long double>& mass);
// Contributions (per cent of each factor's eigenvalue sigma²), squared
// cosines and qualities of points at `principal`.
Eigen::MatrixXd contributions(const Eigen::VectorXd& mass, const Eigen::MatrixXd& principal,
                              const Eigen::VectorXd& sigma);
Eigen::MatrixXd squaredCosines(const Eigen::MatrixXd& principal, const Eigen::VectorXd& dist2);
Eigen::VectorXd qualities(const Eigen::MatrixXd& cos2);

// The totals of supplementary points over the active points of the other
// side, scaled alike: on them and off them (known cells), and whether a
// missing value lies among them.
struct SupplementaryTotals {
  std::vector<long double> kept, outside;
  std::vector<char> missing;
};
// Which of the supplementary points (their numbers in the table, `points`)
// are placed, with the notes of those that are not and of those with part of
// their total off the active points.
std::vector<bool> placement(const std::vector<std::ptrdiff_t>& points, const SupplementaryTotals& sums, bool rows,
                            const std::function<void(Note)>& note);

}  // namespace meridot::ca
