// The two dense steps of the full decomposition handed to the machine's
// BLAS and LAPACK (OpenBLAS): the Gram matrix of the smaller side of S, and
// every eigenvalue of a symmetric matrix. This file and blas.cpp are the only
// ones of the library to reach them.
#pragma once
#include <Eigen/Dense>

#include "ca/core/parallel.h"

namespace meridot::ca {

// The lower half of S'S (overColumns) or SS', in column panels shared
// between the pool's threads, each panel one product of the BLAS on one
// thread: the same bits at any count of threads.
Eigen::MatrixXd gramLower(const Eigen::MatrixXd& s, bool overColumns, WorkerPool& pool);

// Every eigenvalue of the symmetric matrix whose lower half is g, ascending
// (tridiagonal reduction, then the QR iterations without vectors), on one
// thread; false when the solver fails.
bool symmetricEigenvalues(const Eigen::MatrixXd& g, Eigen::VectorXd& lambda);

}  // namespace meridot::ca
