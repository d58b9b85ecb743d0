#include "mpi/analysis.h"

#include <petscmat.h>
#include <slepcsvd.h>

#include <algorithm>
#include <Eigen/Cholesky>
#include <Eigen/SVD>
#include <cmath>
#include <cstdio>

#include "ca/core/chisquare.h"
#include "ca/core/decomposition.h"

namespace meridot::camp {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// Singular values below this share of the largest are taken as zero: the
// table's rank is the count of the others plus one.
constexpr double rankTolerance = 1e-10;


// A fault inside PETSc or SLEPc may leave the other ranks inside one of their
// exchanges: the run is ended on every rank at once.
void check(PetscErrorCode code) {
  if (code == 0) return;
  const char* text = nullptr;
  PetscErrorMessage(code, &text, nullptr);
  std::fprintf(stderr, "meridot-ca-mpi: the distributed decomposition failed: %s\n", text ? text : "PETSc error");
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
}

// What the product with S needs: the table (rows here, every column), the
// weights of the rows and of the columns (zero for the points left out of the
// active table), and a vector of each side to work in.
struct Operator {
  Mat table = nullptr;
  Vec rowScale = nullptr, sqrtR = nullptr;    // row layout: 1 / (total sqrt(r)), sqrt(r)
  Vec invSqrtC = nullptr, sqrtC = nullptr;    // column layout
  Vec columnWork = nullptr, rowWork = nullptr;
  long products = 0;
};

// y = S x = rowScale .* (X (invSqrtC .* x)) - sqrt(r) (sqrt(c)' x): one all-reduce, that of the dot product.
PetscErrorCode multiply(Mat s, Vec x, Vec y) {
  Operator* op = nullptr;
  PetscCall(MatShellGetContext(s, &op));
  PetscScalar centre = 0;
  PetscCall(VecPointwiseMult(op->columnWork, x, op->invSqrtC));
  PetscCall(MatMult(op->table, op->columnWork, y));
  PetscCall(VecPointwiseMult(y, y, op->rowScale));
  PetscCall(VecDot(x, op->sqrtC, &centre));
  PetscCall(VecAXPY(y, -centre, op->sqrtR));
  ++op->products;
  return 0;
}

// x = S' y, by the product with the transpose of the rows as they are held (never transposed).
PetscErrorCode multiplyTransposed(Mat s, Vec y, Vec x) {
  Operator* op = nullptr;
  PetscCall(MatShellGetContext(s, &op));
  PetscScalar centre = 0;
  PetscCall(VecPointwiseMult(op->rowWork, y, op->rowScale));
  PetscCall(MatMultTranspose(op->table, op->rowWork, x));
  PetscCall(VecPointwiseMult(x, x, op->invSqrtC));
  PetscCall(VecDot(y, op->sqrtR, &centre));
  PetscCall(VecAXPY(x, -centre, op->sqrtC));
  ++op->products;
  return 0;
}

void setLocal(Vec v, const VectorXd& values) {
  PetscScalar* a = nullptr;
  check(VecGetArray(v, &a));
  for (Index k = 0; k < values.size(); ++k) a[k] = values[k];
  check(VecRestoreArray(v, &a));
}

VectorXd getLocal(Vec v) {
  PetscInt n = 0;
  check(VecGetLocalSize(v, &n));
  const PetscScalar* a = nullptr;
  check(VecGetArrayRead(v, &a));
  VectorXd out = Eigen::Map<const VectorXd>(a, n);
  check(VecRestoreArrayRead(v, &a));
  return out;
}

struct Triplets {
  VectorXd sigma;
  MatrixXd u, v;  // this rank's rows, this rank's columns
  long products = 0;
  bool complete = false;
};

// Q R = m with Q orthonormal over every rank, by the Cholesky factor of the
// Gram matrix taken twice (the second pass mends what the first lost); false
// when the columns are not independent.
bool orthonormalise(MPI_Comm comm, MatrixXd& m, MatrixXd& r) {
  r = MatrixXd::Identity(m.cols(), m.cols());
  for (int pass = 0; pass < 2; ++pass) {
    MatrixXd gram = m.transpose() * m;
    std::vector<double> sums(gram.data(), gram.data() + gram.size());
    sumAll(comm, sums);
    gram = Eigen::Map<const MatrixXd>(sums.data(), m.cols(), m.cols());
    Eigen::LLT<MatrixXd> llt(gram);
    if (llt.info() != Eigen::Success) return false;
    const MatrixXd factor = llt.matrixU();
    if (m.rows() > 0) m = factor.triangularView<Eigen::Upper>().solve<Eigen::OnTheRight>(m);  // a rank may hold no rows
    r = factor * r;
  }
  return true;
}

// The triplets mended by one step over the space they span: its right
// vectors through S'S, made orthonormal, then S of them decomposed; the
// singular values come from S itself and the vectors gain the accuracy the
// iterations stopped short of. The factors of a zero singular value are kept as they are.
void refine(MPI_Comm comm, Mat s, Operator& op, Triplets& t, double tolerance) {
  Index k = 0;
  while (k < t.sigma.size() && t.sigma[k] > tolerance * t.sigma[0]) ++k;
  if (k == 0) return;
  MatrixXd z(t.v.rows(), k), y(t.u.rows(), k);
  // Vectors of their own: the product works in the operator's.
  Vec column = nullptr, row = nullptr;
  check(VecDuplicate(op.columnWork, &column));
  check(VecDuplicate(op.rowWork, &row));
  for (Index f = 0; f < k; ++f) {
    setLocal(column, t.v.col(f));
    check(MatMult(s, column, row));
    check(MatMultTranspose(s, row, column));
    z.col(f) = getLocal(column);
  }
  MatrixXd r;
  bool independent = orthonormalise(comm, z, r);
  if (independent) {
    for (Index f = 0; f < k; ++f) {
      setLocal(column, z.col(f));
      check(MatMult(s, column, row));
      y.col(f) = getLocal(row);
    }
    independent = orthonormalise(comm, y, r);
  }
  check(VecDestroy(&column));
  check(VecDestroy(&row));
  if (!independent) return;
  Eigen::JacobiSVD<MatrixXd> small(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
  t.sigma.head(k) = small.singularValues();
  t.u.leftCols(k) = y * small.matrixU();
  t.v.leftCols(k) = z * small.matrixV();
}

// The first `wanted` singular triplets of S.
Triplets decompose(MPI_Comm comm, const DistributedTable& t, int rank, Index wanted, Index smaller,
                   const VectorXd& rowScale, const VectorXd& sqrtR, const VectorXd& invSqrtC, const VectorXd& sqrtC) {
  const ca::SparseTable& x = t.cells;
  Operator op;
  const PetscInt m = static_cast<PetscInt>(t.localRows(rank)), n = static_cast<PetscInt>(t.localColumns(rank));
  const PetscInt rows = static_cast<PetscInt>(t.rows), columns = static_cast<PetscInt>(t.columns);
  // PETSc copies the compressed rows into its own (the columns of this rank
  // apart from the others). Missing values lie off the active table, which is
  // all S is made of: they go in as 0 (a NaN would spread through the products).
  const double* values = x.valuePtr();
  std::vector<double> known;
  if (std::any_of(values, values + x.nonZeros(), [](double v) { return std::isnan(v); })) {
    known.assign(values, values + x.nonZeros());
    for (double& v : known)
      if (std::isnan(v)) v = 0;
    values = known.data();
  }
  check(MatCreateMPIAIJWithArrays(comm, m, n, rows, columns, x.outerIndexPtr(), x.innerIndexPtr(), values, &op.table));
  std::vector<double>().swap(known);
  check(MatCreateVecs(op.table, &op.columnWork, &op.rowWork));
  check(VecDuplicate(op.rowWork, &op.rowScale));
  check(VecDuplicate(op.rowWork, &op.sqrtR));
  check(VecDuplicate(op.columnWork, &op.invSqrtC));
  check(VecDuplicate(op.columnWork, &op.sqrtC));
  setLocal(op.rowScale, rowScale);
  setLocal(op.sqrtR, sqrtR);
  const Index firstColumn = static_cast<Index>(t.firstColumn(rank));
  setLocal(op.invSqrtC, invSqrtC.segment(firstColumn, n));
  setLocal(op.sqrtC, sqrtC.segment(firstColumn, n));

  Mat s = nullptr;
  check(MatCreateShell(comm, m, n, rows, columns, &op, &s));
  check(MatShellSetOperation(s, MATOP_MULT, reinterpret_cast<void (*)(void)>(multiply)));
  check(MatShellSetOperation(s, MATOP_MULT_TRANSPOSE, reinterpret_cast<void (*)(void)>(multiplyTransposed)));
  check(MatShellSetOperation(s, MATOP_MULT_HERMITIAN_TRANSPOSE, reinterpret_cast<void (*)(void)>(multiplyTransposed)));

  SVD svd = nullptr;
  check(SVDCreate(comm, &svd));
  check(SVDSetOperators(svd, s, nullptr));
  check(SVDSetType(svd, SVDTRLANCZOS));
  check(SVDSetImplicitTranspose(svd, PETSC_TRUE));
  check(SVDSetWhichSingularTriplets(svd, SVD_LARGEST));
  const Index full = std::min<Index>(t.rows, t.columns);
  const PetscInt ncv = static_cast<PetscInt>(std::min<Index>(full, std::max<Index>(2 * wanted + 1, 20)));
  check(SVDSetDimensions(svd, static_cast<PetscInt>(wanted), ncv, PETSC_DEFAULT));
  // Residuals as they are: the singular values of S are at most 1, so that is
  // at least as strict as against the largest, and a singular value of zero,
  // which a table of lower rank has, converges like the others.
  check(SVDSetConvergenceTest(svd, SVD_CONV_ABS));
  check(SVDSetTolerances(svd, 1e-14, 100000));
  // A start that is the same at every run and at any count of ranks.
  Vec start = nullptr;
  check(VecDuplicate(op.columnWork, &start));
  {
    VectorXd values(n);
    for (Index k = 0; k < n; ++k) {
      const double j = static_cast<double>(firstColumn + k);
      values[k] = (sqrtC[firstColumn + k] > 0 ? 1.0 : 0.0) * (1.0 + 0.5 * std::sin(j * 1.618033988749895 + 0.3));
    }
    setLocal(start, values);
  }
  check(SVDSetInitialSpaces(svd, 1, &start, 0, nullptr));
  check(SVDSetFromOptions(svd));
  check(SVDSolve(svd));

  PetscInt converged = 0;
  check(SVDGetConverged(svd, &converged));
  Triplets out;
  out.products = (op.products + 1) / 2;
  const Index kept = std::min<Index>(converged, wanted);
  out.sigma.resize(kept);
  out.u.resize(m, kept);
  out.v.resize(n, kept);
  for (Index k = 0; k < kept; ++k) {
    PetscReal sigma = 0;
    check(SVDGetSingularTriplet(svd, static_cast<PetscInt>(k), &sigma, op.rowWork, op.columnWork));
    out.sigma[k] = sigma;
    out.u.col(k) = getLocal(op.rowWork);
    out.v.col(k) = getLocal(op.columnWork);
  }
  refine(comm, s, op, out, rankTolerance);
  check(VecDestroy(&start));
  check(SVDDestroy(&svd));
  check(MatDestroy(&s));
  for (Vec* v : {&op.rowScale, &op.sqrtR, &op.invSqrtC, &op.sqrtC, &op.columnWork, &op.rowWork}) check(VecDestroy(v));
  check(MatDestroy(&op.table));
  if (kept < wanted) {
    // A table of lower rank: what converged is enough when it reaches a zero singular value.
    const bool reachedZero = kept > 0 && out.sigma[kept - 1] <= rankTolerance * out.sigma[0];
    if (!reachedZero) throw ca::Failure(ca::FailureKind::NotConverged, out.products);
  }
  out.complete = wanted == smaller - 1;
  return out;
}

std::vector<double> packed(const MatrixXd& m) {
  std::vector<double> out(static_cast<std::size_t>(m.size()));
  Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(out.data(), m.rows(), m.cols()) = m;
  return out;
}

std::vector<Index> indices(const std::vector<long long>& v) { return std::vector<Index>(v.begin(), v.end()); }

// The figures of active points from their singular vectors, their masses
// and distances given, by the core's steps.
void activeFigures(ca::Points& p, const MatrixXd& vectors, const VectorXd& sigma) {
  p.inertia = p.mass.cwiseProduct(p.dist2);
  p.standard = ca::standardOf(vectors, std::vector<long double>(p.mass.begin(), p.mass.end()));
  p.principal = p.standard * sigma.asDiagonal();
  p.contribution = ca::contributions(p.mass, p.principal, sigma);
  p.cos2 = ca::squaredCosines(p.principal, p.dist2);
  p.quality = ca::qualities(p.cos2);
}

// Supplementary points not placed yet: their figures NaN.
void unplaced(ca::SupplementaryPoints& p, std::vector<Index> index, std::vector<bool> placed, Index k) {
  const Index n = static_cast<Index>(index.size());
  p.index = std::move(index);
  p.placed = std::move(placed);
  p.principal = MatrixXd::Constant(n, k, std::nan(""));
  p.dist2 = VectorXd::Constant(n, std::nan(""));
  p.outside.resize(n);
}

// Of supplementary points: the squared cosines and quality of those placed, NaN for the others.
void supplementaryCosines(ca::SupplementaryPoints& p) {
  p.cos2 = ca::squaredCosines(p.principal, p.dist2);
  p.quality = ca::qualities(p.cos2);
  for (Index s = 0; s < static_cast<Index>(p.placed.size()); ++s)
    if (!p.placed[static_cast<std::size_t>(s)]) {
      p.cos2.row(s).setConstant(std::nan(""));
      p.quality[s] = std::nan("");
    }
}

}  // namespace

ca::Result analyseDistributed(MPI_Comm comm, const DistributedTable& t, const ca::Options& options,
                              double* decompositionSeconds) {
  const int rank = rankOf(comm);
  const bool root = rank == 0;
  ca::Result res;
  auto note = [&](ca::Note n) {
    if (!root) return;
    res.notes.push_back(n);
    if (options.notify) options.notify(res.notes.back());
  };
  const Index rows = static_cast<Index>(t.rows), columns = static_cast<Index>(t.columns);
  const Index first = static_cast<Index>(t.firstRow(rank)), here = static_cast<Index>(t.localRows(rank));
  const ca::SparseTable& x = t.cells;
  std::vector<char> supRow(static_cast<std::size_t>(rows), 0), supCol(static_cast<std::size_t>(columns), 0);
  for (Index i : options.supRows) {
    if (i < 0 || i >= rows) throw ca::Failure(ca::FailureKind::SupplementaryRowOutside, i, rows);
    supRow[static_cast<std::size_t>(i)] = 1;
  }
  for (Index j : options.supColumns) {
    if (j < 0 || j >= columns) throw ca::Failure(ca::FailureKind::SupplementaryColumnOutside, j, columns);
    supCol[static_cast<std::size_t>(j)] = 1;
  }
  if (std::find(supRow.begin(), supRow.end(), 0) == supRow.end()) throw ca::Failure(ca::FailureKind::NoActiveRows);
  if (std::find(supCol.begin(), supCol.end(), 0) == supCol.end()) throw ca::Failure(ca::FailureKind::NoActiveColumns);
  auto isSupRow = [&](Index k) { return supRow[static_cast<std::size_t>(first + k)] != 0; };
  auto isSupCol = [&](Index j) { return supCol[static_cast<std::size_t>(j)] != 0; };

  // Totals: of each row here over the columns that are not supplementary, of
  // each column over such rows of every rank. A missing value (NaN, from a
  // CSV file) is allowed only off the active table: the first one in it, in
  // the order of the table, is refused on every rank.
  VectorXd rowSum = VectorXd::Zero(here);
  std::vector<double> colSumAll(static_cast<std::size_t>(columns), 0.0);
  double firstMissing = static_cast<double>(rows) * static_cast<double>(columns);
  for (Index k = 0; k < here; ++k)
    for (ca::SparseTable::InnerIterator it(x, k); it; ++it) {
      if (std::isnan(it.value())) {
        if (!isSupRow(k) && !isSupCol(it.col()))
          firstMissing = std::min(firstMissing, static_cast<double>(first + k) * static_cast<double>(columns) +
                                                    static_cast<double>(it.col()));
        continue;
      }
      if (!isSupCol(it.col())) rowSum[k] += it.value();
      if (!isSupRow(k)) colSumAll[static_cast<std::size_t>(it.col())] += it.value();
    }
  {
    double least = 0;
    MPI_Allreduce(&firstMissing, &least, 1, MPI_DOUBLE, MPI_MIN, comm);
    if (least < static_cast<double>(rows) * static_cast<double>(columns)) {
      const Index i = static_cast<Index>(std::floor(least / static_cast<double>(columns)));
      throw ca::Failure(ca::FailureKind::MissingActiveCell, i, static_cast<Index>(least) - i * columns);
    }
  }
  sumAll(comm, colSumAll);
  const VectorXd colSum = Eigen::Map<const VectorXd>(colSumAll.data(), columns);
  std::vector<double>().swap(colSumAll);

  // The points: active (not supplementary, a total above zero), supplementary, left out.
  std::vector<Index> activeHere, supHere;
  std::vector<long long> zeroRowsHere;
  std::vector<Index> rowPos(static_cast<std::size_t>(here), -1);  // among the active rows here
  for (Index k = 0; k < here; ++k) {
    if (isSupRow(k)) {
      supHere.push_back(k);
    } else if (rowSum[k] > 0) {
      rowPos[static_cast<std::size_t>(k)] = static_cast<Index>(activeHere.size());
      activeHere.push_back(k);
    } else {
      zeroRowsHere.push_back(first + k);
    }
  }
  std::vector<Index> activeColumns, supColumns;
  std::vector<Index> colPos(static_cast<std::size_t>(columns), -1);
  for (Index j = 0; j < columns; ++j) {
    if (isSupCol(j)) {
      supColumns.push_back(j);
    } else if (colSum[j] > 0) {
      colPos[static_cast<std::size_t>(j)] = static_cast<Index>(activeColumns.size());
      activeColumns.push_back(j);
    } else {
      res.zeroColumns.push_back(j);
    }
  }
  const std::vector<long long> zeroRows = gatherInOrder(comm, zeroRowsHere);
  if (root) res.zeroRows = indices(zeroRows);
  auto pointsNote = [](ca::NoteKind kind, const std::vector<Index>& points) {
    ca::Note n;
    n.kind = kind;
    n.points = points;
    return n;
  };
  if (!res.zeroRows.empty()) note(pointsNote(ca::NoteKind::ZeroRows, res.zeroRows));
  if (!res.zeroColumns.empty()) note(pointsNote(ca::NoteKind::ZeroColumns, res.zeroColumns));

  // The supplementary points over the active points of the other side: their
  // totals there and off them (known cells), and a missing value among the
  // active ones; of the rows here, of the columns by one reduction.
  const Index supHereCount = static_cast<Index>(supHere.size());
  std::vector<double> supRowKept(static_cast<std::size_t>(supHereCount), 0.0), supRowOutside(supRowKept);
  std::vector<char> supRowMissing(static_cast<std::size_t>(supHereCount), 0);
  for (Index s = 0; s < supHereCount; ++s)
    for (ca::SparseTable::InnerIterator it(x, supHere[static_cast<std::size_t>(s)]); it; ++it) {
      const bool active = colPos[static_cast<std::size_t>(it.col())] >= 0;
      if (std::isnan(it.value())) {
        if (active) supRowMissing[static_cast<std::size_t>(s)] = 1;
        continue;
      }
      (active ? supRowKept : supRowOutside)[static_cast<std::size_t>(s)] += it.value();
    }
  const Index supColumnCount = static_cast<Index>(supColumns.size());
  std::vector<Index> supAt(static_cast<std::size_t>(columns), -1);
  for (Index s = 0; s < supColumnCount; ++s) supAt[static_cast<std::size_t>(supColumns[static_cast<std::size_t>(s)])] = s;
  std::vector<double> supColumnTotals(static_cast<std::size_t>(3 * supColumnCount), 0.0);  // kept, outside, missing
  if (supColumnCount > 0) {
    for (Index k = 0; k < here; ++k) {
      const bool active = rowPos[static_cast<std::size_t>(k)] >= 0;
      for (ca::SparseTable::InnerIterator it(x, k); it; ++it) {
        const Index s = supAt[static_cast<std::size_t>(it.col())];
        if (s < 0) continue;
        if (std::isnan(it.value())) {
          if (active) supColumnTotals[static_cast<std::size_t>(2 * supColumnCount + s)] = 1;
          continue;
        }
        supColumnTotals[static_cast<std::size_t>((active ? 0 : supColumnCount) + s)] += it.value();
      }
    }
    sumAll(comm, supColumnTotals);
  }
  // Which supplementary points are placed, by the core's rule: the rows of
  // each rank on it, their notes on rank 0 from the totals of every rank's.
  auto totalsOf = [](const std::vector<double>& kept, const std::vector<double>& outside, std::vector<char> missing) {
    ca::SupplementaryTotals s;
    s.kept.assign(kept.begin(), kept.end());
    s.outside.assign(outside.begin(), outside.end());
    s.missing = std::move(missing);
    return s;
  };
  std::vector<Index> supRowPoints(static_cast<std::size_t>(supHereCount));
  std::vector<double> supRowFacts;  // row, kept, outside, missing: for the notes on rank 0
  for (Index s = 0; s < supHereCount; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    supRowPoints[z] = first + supHere[z];
    supRowFacts.insert(supRowFacts.end(), {static_cast<double>(supRowPoints[z]), supRowKept[z], supRowOutside[z],
                                           static_cast<double>(supRowMissing[z])});
  }
  const std::vector<bool> supRowPlaced =
      ca::placement(supRowPoints, totalsOf(supRowKept, supRowOutside, supRowMissing), true, [](const ca::Note&) {});
  {
    const std::vector<double> facts = gatherInOrder(comm, supRowFacts);
    std::vector<Index> points;
    std::vector<double> kept, outside;
    std::vector<char> missing;
    for (std::size_t f = 0; f + 3 < facts.size(); f += 4) {
      points.push_back(static_cast<Index>(facts[f]));
      kept.push_back(facts[f + 1]);
      outside.push_back(facts[f + 2]);
      missing.push_back(facts[f + 3] != 0);
    }
    if (root) ca::placement(points, totalsOf(kept, outside, missing), true, note);
  }
  const std::vector<double> supColumnKept(supColumnTotals.begin(), supColumnTotals.begin() + supColumnCount);
  const std::vector<double> supColumnOutside(supColumnTotals.begin() + supColumnCount,
                                             supColumnTotals.begin() + 2 * supColumnCount);
  std::vector<char> supColumnMissing;
  for (Index s = 0; s < supColumnCount; ++s)
    supColumnMissing.push_back(supColumnTotals[static_cast<std::size_t>(2 * supColumnCount + s)] > 0);
  const std::vector<bool> supColumnPlaced =
      ca::placement(supColumns, totalsOf(supColumnKept, supColumnOutside, supColumnMissing), false, note);
  const Index laHere = static_cast<Index>(activeHere.size());
  const Index la = static_cast<Index>(sumAll(comm, static_cast<long long>(laHere)));
  const Index lc = static_cast<Index>(activeColumns.size());
  if (la < 2 || lc < 2) throw ca::Failure(ca::FailureKind::TooFewActive, la, lc);

  // The active table over its total.
  double totalHere = 0;
  for (Index k : activeHere) totalHere += rowSum[k];
  const double total = sumAll(comm, totalHere);
  res.total = total;
  VectorXd r(laHere);  // the active rows here
  for (Index a = 0; a < laHere; ++a) r[a] = rowSum[activeHere[static_cast<std::size_t>(a)]] / total;
  VectorXd c = VectorXd::Zero(columns);  // every column, zero for the ones left out
  for (Index j : activeColumns) c[j] = colSum[j] / total;

  // Squared distances of the profiles to the centroid: of the rows here, of
  // the columns by one reduction of their sums.
  VectorXd rowDist2(laHere);
  VectorXd colDist2 = VectorXd::Zero(columns);
  {
    VectorXd rowSq = VectorXd::Zero(laHere), rowCovered = VectorXd::Zero(laHere);
    std::vector<double> colSums(static_cast<std::size_t>(2 * columns), 0.0);  // squares, then coverage
    for (Index a = 0; a < laHere; ++a)
      for (ca::SparseTable::InnerIterator it(x, activeHere[static_cast<std::size_t>(a)]); it; ++it) {
        const Index j = it.col();
        if (colPos[static_cast<std::size_t>(j)] < 0) continue;
        const double p = it.value() / total;
        const double qr = p / r[a] - c[j], qc = p / c[j] - r[a];
        rowSq[a] += qr * qr / c[j];
        rowCovered[a] += c[j];
        colSums[static_cast<std::size_t>(j)] += qc * qc / r[a];
        colSums[static_cast<std::size_t>(columns + j)] += r[a];
      }
    sumAll(comm, colSums);
    rowDist2 = rowSq + (VectorXd::Ones(laHere) - rowCovered).cwiseMax(0.0);
    for (Index j : activeColumns)
      colDist2[j] = colSums[static_cast<std::size_t>(j)] + std::max(0.0, 1.0 - colSums[static_cast<std::size_t>(columns + j)]);
  }
  const VectorXd rowInertia = r.cwiseProduct(rowDist2);
  res.totalInertia = sumAll(comm, rowInertia.sum());
  res.chiSquare = total * res.totalInertia;
  res.degreesOfFreedom = static_cast<double>(la - 1) * static_cast<double>(lc - 1);
  res.pValue = ca::chiSquareUpperTail(res.chiSquare, res.degreesOfFreedom);

  // The decomposition, over every row and column, those left out weighed zero.
  const Index smaller = std::min(la, lc);
  const Index wanted = std::min<Index>(options.dims, smaller - 1);
  VectorXd rowScale = VectorXd::Zero(here), sqrtR = VectorXd::Zero(here);
  for (Index a = 0; a < laHere; ++a) {
    const Index k = activeHere[static_cast<std::size_t>(a)];
    sqrtR[k] = std::sqrt(r[a]);
    rowScale[k] = 1.0 / sqrtR[k] / total;
  }
  VectorXd sqrtC = VectorXd::Zero(columns), invSqrtC = VectorXd::Zero(columns);
  for (Index j : activeColumns) {
    sqrtC[j] = std::sqrt(c[j]);
    invSqrtC[j] = 1.0 / sqrtC[j];
  }
  const double started = MPI_Wtime();
  Triplets d = decompose(comm, t, rank, wanted, smaller, rowScale, sqrtR, invSqrtC, sqrtC);
  if (decompositionSeconds) *decompositionSeconds = MPI_Wtime() - started;
  res.sparsePath = true;
  res.iterations = static_cast<int>(d.products);
  // The factors kept, by the core's rule, over the rank cut of this decomposition.
  ca::Decomposition kept;
  kept.sigma = d.sigma;
  kept.complete = d.complete;
  const double largest = d.sigma.size() ? d.sigma[0] : 0.0;
  if (largest > 1e-12)
    while (kept.rank < d.sigma.size() && d.sigma[kept.rank] > rankTolerance * largest) ++kept.rank;
  kept.rankKnown = d.complete || kept.rank < d.sigma.size();
  kept.vouched = d.sigma.size();
  const Index k = ca::factorsKept(kept, options, la, lc, res, note);
  res.singularValues = d.sigma.head(k);
  res.eigenvalues = res.singularValues.array().square();
  const VectorXd& sv = res.singularValues;

  // Every column's vector on every rank (the supplementary rows need them all).
  MatrixXd v(columns, k);
  {
    const std::vector<double> all = gatherEverywhere(comm, packed(d.v.leftCols(k)));
    v = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(all.data(), columns, k);
  }
  MatrixXd u(laHere, k);
  for (Index a = 0; a < laHere; ++a) u.row(a) = d.u.row(activeHere[static_cast<std::size_t>(a)]).head(k);
  ca::orient(u, v);

  // The rows here.
  ca::Points& p = res.rows;
  p.index.resize(static_cast<std::size_t>(laHere));
  for (Index a = 0; a < laHere; ++a) p.index[static_cast<std::size_t>(a)] = first + activeHere[static_cast<std::size_t>(a)];
  p.mass = r;
  p.dist2 = rowDist2;
  activeFigures(p, u, sv);
  // The supplementary rows here that can be placed: their profile over the
  // active columns times the columns' standard coordinates.
  MatrixXd colStandard = MatrixXd::Zero(columns, k);
  for (Index j : activeColumns) colStandard.row(j) = v.row(j) / sqrtC[j];
  const double none = std::nan("");
  ca::SupplementaryPoints& sr = res.supRows;
  unplaced(sr, supRowPoints, supRowPlaced, k);
  for (Index s = 0; s < supHereCount; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    const double known = supRowKept[z] + supRowOutside[z];
    sr.outside[s] = known > 0 ? supRowOutside[z] / known : none;
    if (!supRowPlaced[z]) continue;
    double sum = 0, covered = 0;
    sr.principal.row(s).setZero();
    for (ca::SparseTable::InnerIterator it(x, supHere[z]); it; ++it) {
      const Index j = it.col();
      if (colPos[static_cast<std::size_t>(j)] < 0 || std::isnan(it.value())) continue;
      const double q = it.value() / supRowKept[z];
      sr.principal.row(s) += q * colStandard.row(j);
      const double dq = q - c[j];
      sum += dq * dq / c[j];
      covered += c[j];
    }
    sr.dist2[s] = sum + std::max(0.0, 1.0 - covered);
  }
  supplementaryCosines(sr);
  // The supplementary columns: sums over the active rows of every rank, by one reduction.
  std::vector<double> supColumnSums(static_cast<std::size_t>(supColumnCount * (k + 2)), 0.0);
  for (Index a = 0; a < laHere; ++a)
    for (ca::SparseTable::InnerIterator it(x, activeHere[static_cast<std::size_t>(a)]); it; ++it) {
      const Index s = supAt[static_cast<std::size_t>(it.col())];
      if (s < 0 || !supColumnPlaced[static_cast<std::size_t>(s)]) continue;
      const double q = it.value() / supColumnKept[static_cast<std::size_t>(s)];
      double* line = supColumnSums.data() + s * (k + 2);
      for (Index f = 0; f < k; ++f) line[f] += q * p.standard(a, f);
      const double dq = q - r[a];
      line[k] += dq * dq / r[a];
      line[k + 1] += r[a];
    }
  sumAll(comm, supColumnSums);
  if (!root) return res;

  // The columns, on rank 0.
  ca::Points& q = res.columns;
  q.index = activeColumns;
  q.mass.resize(lc);
  q.dist2.resize(lc);
  MatrixXd vActive(lc, k);
  for (Index b = 0; b < lc; ++b) {
    const Index j = activeColumns[static_cast<std::size_t>(b)];
    q.mass[b] = c[j];
    q.dist2[b] = colDist2[j];
    vActive.row(b) = v.row(j);
  }
  activeFigures(q, vActive, sv);
  ca::SupplementaryPoints& sc = res.supColumns;
  unplaced(sc, supColumns, supColumnPlaced, k);
  for (Index s = 0; s < supColumnCount; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    const double known = supColumnKept[z] + supColumnOutside[z];
    sc.outside[s] = known > 0 ? supColumnOutside[z] / known : none;
    if (!sc.placed[z]) continue;
    const double* line = supColumnSums.data() + s * (k + 2);
    for (Index f = 0; f < k; ++f) sc.principal(s, f) = line[f];
    sc.dist2[s] = line[k] + std::max(0.0, 1.0 - line[k + 1]);
  }
  supplementaryCosines(sc);
  return res;
}

void gatherRows(MPI_Comm comm, ca::Result& res) {
  const Index k = res.singularValues.size();
  auto gathered = [&](const MatrixXd& mine) {
    const std::vector<double> all = gatherInOrder(comm, packed(mine));
    return Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
               all.data(), static_cast<Index>(all.size()) / std::max<Index>(mine.cols(), 1), mine.cols())
        .eval();
  };
  ca::Points& p = res.rows;
  const Index n = static_cast<Index>(p.index.size());
  MatrixXd figures(n, 5 + 4 * k);
  for (Index a = 0; a < n; ++a) figures(a, 0) = static_cast<double>(p.index[static_cast<std::size_t>(a)]);
  figures.col(1) = p.mass;
  figures.col(2) = p.dist2;
  figures.col(3) = p.inertia;
  figures.col(4) = p.quality;
  figures.middleCols(5, k) = p.principal;
  figures.middleCols(5 + k, k) = p.standard;
  figures.middleCols(5 + 2 * k, k) = p.contribution;
  figures.middleCols(5 + 3 * k, k) = p.cos2;
  const MatrixXd all = gathered(figures);
  ca::SupplementaryPoints& sr = res.supRows;
  const Index m = static_cast<Index>(sr.index.size());
  MatrixXd sup(m, 5 + 2 * k);  // row, placed, distance, share outside, quality, coordinates, cos²
  for (Index s = 0; s < m; ++s) {
    sup(s, 0) = static_cast<double>(sr.index[static_cast<std::size_t>(s)]);
    sup(s, 1) = sr.placed[static_cast<std::size_t>(s)];
  }
  sup.col(2) = sr.dist2;
  sup.col(3) = sr.outside;
  sup.col(4) = sr.quality;
  sup.middleCols(5, k) = sr.principal;
  sup.middleCols(5 + k, k) = sr.cos2;
  const MatrixXd allSup = gathered(sup);
  if (rankOf(comm) != 0) return;
  p.index.resize(static_cast<std::size_t>(all.rows()));
  for (Index a = 0; a < all.rows(); ++a) p.index[static_cast<std::size_t>(a)] = static_cast<Index>(all(a, 0));
  p.mass = all.col(1);
  p.dist2 = all.col(2);
  p.inertia = all.col(3);
  p.quality = all.col(4);
  p.principal = all.middleCols(5, k);
  p.standard = all.middleCols(5 + k, k);
  p.contribution = all.middleCols(5 + 2 * k, k);
  p.cos2 = all.middleCols(5 + 3 * k, k);
  sr.index.resize(static_cast<std::size_t>(allSup.rows()));
  sr.placed.resize(static_cast<std::size_t>(allSup.rows()));
  for (Index s = 0; s < allSup.rows(); ++s) {
    sr.index[static_cast<std::size_t>(s)] = static_cast<Index>(allSup(s, 0));
    sr.placed[static_cast<std::size_t>(s)] = allSup(s, 1) != 0;
  }
  sr.dist2 = allSup.col(2);
  sr.outside = allSup.col(3);
  sr.quality = allSup.col(4);
  sr.principal = allSup.middleCols(5, k);
  sr.cos2 = allSup.middleCols(5 + k, k);
}

}  // namespace meridot::camp
