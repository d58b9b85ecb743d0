#include "mpi/decomposition.h"

#include <petscmat.h>
#include <slepcsvd.h>

#include <algorithm>
#include <Eigen/Cholesky>
#include <Eigen/SVD>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ca/core/notes.h"
#include "companion/i18n.h"

namespace meridot::camp {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// A fault inside PETSc or SLEPc may leave the other ranks inside one of their
// exchanges: the run is ended on every rank at once.
void check(PetscErrorCode code) {
  if (code == 0) return;
  const char* text = nullptr;
  PetscErrorMessage(code, &text, nullptr);
  const std::string message =
      companion::fill(_("the distributed decomposition failed: {}"), {text ? text : _("PETSc error")});
  std::fprintf(stderr, "meridot-ca-mpi: %s\n", message.c_str());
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


// The table of this rank's rows in PETSc's own compressed rows (the columns
// of this rank apart from the others), and the weights of S beside it.
// Missing values lie off the active table, which is all S is made of: they go
// in as 0 (a NaN would spread through the products).
void fillOperator(MPI_Comm comm, const DistributedTable& t, int rank, const Scales& scales, Operator& op) {
  const ca::SparseTable& x = t.cells;
  const PetscInt m = static_cast<PetscInt>(t.localRows(rank)), n = static_cast<PetscInt>(t.localColumns(rank));
  const PetscInt rows = static_cast<PetscInt>(t.rows), columns = static_cast<PetscInt>(t.columns);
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
  setLocal(op.rowScale, scales.rowScale);
  setLocal(op.sqrtR, scales.sqrtR);
  const Index firstColumn = static_cast<Index>(t.firstColumn(rank));
  setLocal(op.invSqrtC, scales.invSqrtC.segment(firstColumn, n));
  setLocal(op.sqrtC, scales.sqrtC.segment(firstColumn, n));
}

// S as a shell matrix over the operator, which must stay where it is while S lives.
Mat shellOf(MPI_Comm comm, const DistributedTable& t, int rank, Operator& op) {
  const PetscInt m = static_cast<PetscInt>(t.localRows(rank)), n = static_cast<PetscInt>(t.localColumns(rank));
  const PetscInt rows = static_cast<PetscInt>(t.rows), columns = static_cast<PetscInt>(t.columns);
  Mat s = nullptr;
  check(MatCreateShell(comm, m, n, rows, columns, &op, &s));
  check(MatShellSetOperation(s, MATOP_MULT, reinterpret_cast<void (*)(void)>(multiply)));
  check(MatShellSetOperation(s, MATOP_MULT_TRANSPOSE, reinterpret_cast<void (*)(void)>(multiplyTransposed)));
  check(MatShellSetOperation(s, MATOP_MULT_HERMITIAN_TRANSPOSE, reinterpret_cast<void (*)(void)>(multiplyTransposed)));
  return s;
}

// The solver of the first `wanted` singular triplets of S.
SVD solverOf(MPI_Comm comm, Mat s, const DistributedTable& t, Index wanted) {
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
  return svd;
}

// A start that is the same at every run and at any count of ranks.
Vec startOf(const DistributedTable& t, int rank, const Operator& op, const VectorXd& sqrtC) {
  const PetscInt n = static_cast<PetscInt>(t.localColumns(rank));
  const Index firstColumn = static_cast<Index>(t.firstColumn(rank));
  Vec start = nullptr;
  check(VecDuplicate(op.columnWork, &start));
  VectorXd values(n);
  for (Index k = 0; k < n; ++k) {
    const double j = static_cast<double>(firstColumn + k);
    values[k] = (sqrtC[firstColumn + k] > 0 ? 1.0 : 0.0) * (1.0 + 0.5 * std::sin(j * 1.618033988749895 + 0.3));
  }
  setLocal(start, values);
  return start;
}

// The first `wanted` of the triplets that converged, or as many as there are.
Triplets tripletsOf(SVD svd, Operator& op, PetscInt m, PetscInt n, Index wanted) {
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
  return out;
}

}  // namespace

Triplets decompose(MPI_Comm comm, const DistributedTable& t, int rank, Index wanted, Index smaller, const Scales& scales) {
  Operator op;
  fillOperator(comm, t, rank, scales, op);
  Mat s = shellOf(comm, t, rank, op);
  SVD svd = solverOf(comm, s, t, wanted);
  Vec start = startOf(t, rank, op, scales.sqrtC);
  check(SVDSetInitialSpaces(svd, 1, &start, 0, nullptr));
  check(SVDSetFromOptions(svd));
  check(SVDSolve(svd));

  const PetscInt m = static_cast<PetscInt>(t.localRows(rank)), n = static_cast<PetscInt>(t.localColumns(rank));
  Triplets out = tripletsOf(svd, op, m, n, wanted);
  const Index kept = out.sigma.size();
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

}  // namespace meridot::camp
