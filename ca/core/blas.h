// The two dense steps of the full decomposition handed to the machine's
// BLAS and LAPACK (OpenBLAS, loaded when first needed): the Gram matrix of the
// smaller side of S, and every eigenvalue of a symmetric matrix. blas.cpp is
// the only file of the library to reach them.
#pragma once
#include <Eigen/Dense>

#include "ca/core/parallel.h"

namespace meridot::ca {

// Whether OpenBLAS could be loaded, with room for `threads` threads calling
// it: the two below need it.
bool haveBlas(int threads);

// The lower half of S'S (overColumns) or SS', in column panels shared
// between the pool's threads, each panel one product of the BLAS on one
// thread: the same bits at any count of threads.
Eigen::MatrixXd gramLower(const Eigen::MatrixXd& s, bool overColumns, WorkerPool& pool);

// Every eigenvalue of the symmetric matrix whose lower half is g, ascending
// (tridiagonal reduction, then the QR iterations without vectors), on one
// thread; false when the solver fails.
bool symmetricEigenvalues(const Eigen::MatrixXd& g, Eigen::VectorXd& lambda);

}  // namespace meridot::ca
