#include "ca/core/blas.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <vector>

namespace meridot::ca {

namespace {

// OpenBLAS on the calling thread alone while it lives (its own threads, which
// wait spinning, would fight the pool's and anything else on a busy
// machine), then as it was before (the library may be embedded in a program
// that set it).
class OneBlasThread {
 public:
  OneBlasThread() : before_(openblas_get_num_threads()) { openblas_set_num_threads(1); }
  ~OneBlasThread() { openblas_set_num_threads(before_); }
  OneBlasThread(const OneBlasThread&) = delete;
  OneBlasThread& operator=(const OneBlasThread&) = delete;

 private:
  int before_;
};

}  // namespace

Eigen::MatrixXd gramLower(const Eigen::MatrixXd& s, bool overColumns, WorkerPool& pool) {
  using Index = Eigen::Index;
  const Index n = overColumns ? s.cols() : s.rows(), k = overColumns ? s.rows() : s.cols();
  Eigen::MatrixXd g = Eigen::MatrixXd::Zero(n, n);
  if (n == 0) return g;
  const OneBlasThread one;
  const Index panel = 64;
  const int panels = static_cast<int>((n + panel - 1) / panel);
  const auto ld = static_cast<blasint>(s.rows());
  // Panel p: the columns first .. first + width of G, from its diagonal down.
  pool.run(panels, [&](int p) {
    const Index first = p * panel, width = std::min(panel, n - first);
    const double* a = overColumns ? s.data() + first * s.rows() : s.data() + first;
    double* out = g.data() + first * n + first;
    if (overColumns)
      cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, static_cast<blasint>(n - first), static_cast<blasint>(width),
                  static_cast<blasint>(k), 1.0, a, ld, a, ld, 0.0, out, static_cast<blasint>(n));
    else
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(n - first), static_cast<blasint>(width),
                  static_cast<blasint>(k), 1.0, a, ld, a, ld, 0.0, out, static_cast<blasint>(n));
  });
  return g;
}

bool symmetricEigenvalues(const Eigen::MatrixXd& g, Eigen::VectorXd& lambda) {
  const auto n = static_cast<lapack_int>(g.rows());
  Eigen::MatrixXd a = g;  // overwritten by the reduction
  lambda.resize(n);
  if (n == 0) return true;
  lapack_int found = 0;
  std::vector<lapack_int> support(2 * static_cast<std::size_t>(n));
  double unused = 0;
  const OneBlasThread one;
  const lapack_int info = LAPACKE_dsyevr(LAPACK_COL_MAJOR, 'N', 'A', 'L', n, a.data(), n, 0.0, 0.0, 0, 0, 0.0, &found,
                                         lambda.data(), &unused, 1, support.data());
  return info == 0 && found == n;
}

}  // namespace meridot::ca
