// The first singular triplets of S = D_r^(-1/2) (P - r c') D_c^(-1/2) over a
// table spread over the ranks: S applied as a PETSc shell operator over the
// rows each rank holds (the rank-one term never stored), its triplets from
// SLEPc's Lanczos bidiagonalisation, mended by one step over the space they span.
#pragma once
#include <mpi.h>

#include <Eigen/Dense>
#include <cstddef>

#include "mpi/distributed.h"

namespace meridot::camp {

// Singular values below this share of the largest are taken as zero: the
// table's rank is the count of the others plus one.
constexpr double rankTolerance = 1e-10;

// The weights of S, zero for the points left out of the active table.
struct Scales {
  Eigen::VectorXd rowScale, sqrtR;  // this rank's rows: 1 / (total sqrt(r)), sqrt(r)
  Eigen::VectorXd invSqrtC, sqrtC;  // every column of the table
};

struct Triplets {
  Eigen::VectorXd sigma;
  Eigen::MatrixXd u, v;  // this rank's rows, this rank's columns
  long products = 0;
  bool complete = false;
};

// The first `wanted` singular triplets of S, whose active table's smaller side
// is `smaller`; fewer for a table of lower rank, when what converged reaches a
// zero singular value. Every rank calls it; throws ca::Failure (NotConverged)
// on every rank when the iterations fall short.
Triplets decompose(MPI_Comm comm, const DistributedTable& t, int rank, std::ptrdiff_t wanted, std::ptrdiff_t smaller,
                   const Scales& scales);

}  // namespace meridot::camp
