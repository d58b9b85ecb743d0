#include "ca/core/blas.h"

#include <cblas.h>
#include <dlfcn.h>
#include <lapack.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace meridot::ca {

namespace {

// OpenBLAS, loaded when first needed rather than linked: linked, it would
// start its own threads (which wait spinning) as the program starts, before
// any table is read, and end the program when the system refuses them (under
// a limit on the memory or the processes). Loaded here it keeps to the thread
// that calls it (its setting OPENBLAS_NUM_THREADS, read as it loads, is 1 for
// that moment): the pool's threads call it, each on its own share. One
// already in the process (that of a program embedding this library) is taken
// as it is. Without it, the decomposition takes Eigen's way.
struct Blas {
  decltype(&cblas_dgemm) dgemm = nullptr;
  decltype(&LAPACK_dsyevr_base) dsyevr = nullptr;
};

const Blas& blas() {
  static const Blas loaded = [] {
    Blas b;
    void* library = nullptr;
    for (const char* name : {"libopenblas.so.0", "libopenblas.so"})
      if ((library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))) break;
    if (!library) {
      const char* set = std::getenv("OPENBLAS_NUM_THREADS");
      const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
      setenv("OPENBLAS_NUM_THREADS", "1", 1);
      for (const char* name : {"libopenblas.so.0", "libopenblas.so"})
        if ((library = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
      if (before) setenv("OPENBLAS_NUM_THREADS", before->c_str(), 1);
      else unsetenv("OPENBLAS_NUM_THREADS");
    }
    if (!library) return b;
    b.dgemm = reinterpret_cast<decltype(&cblas_dgemm)>(dlsym(library, "cblas_dgemm"));
    b.dsyevr = reinterpret_cast<decltype(&LAPACK_dsyevr_base)>(dlsym(library, "dsyevr_"));
    if (!b.dgemm || !b.dsyevr) b = Blas{};
    return b;
  }();
  return loaded;
}

// Each thread that calls OpenBLAS takes a buffer of this size, and waits
// until it has it: under a limit on the address space that leaves too little
// room, Eigen's way.
constexpr rlim_t blasBuffer = rlim_t{128} << 20;

bool roomFor(int threads) {
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return true;
  return space.rlim_cur / 4 >= blasBuffer * static_cast<rlim_t>(std::max(threads, 1));
}

}  // namespace

bool haveBlas(int threads) { return roomFor(threads) && blas().dgemm != nullptr; }

Eigen::MatrixXd gramLower(const Eigen::MatrixXd& s, bool overColumns, WorkerPool& pool) {
  using Index = Eigen::Index;
  const Index n = overColumns ? s.cols() : s.rows(), k = overColumns ? s.rows() : s.cols();
  Eigen::MatrixXd g = Eigen::MatrixXd::Zero(n, n);
  if (n == 0) return g;
  const auto dgemm = blas().dgemm;
  const Index panel = 64;
  const int panels = static_cast<int>((n + panel - 1) / panel);
  const auto ld = static_cast<blasint>(s.rows());
  // Panel p: the columns first .. first + width of G, from its diagonal down.
  pool.run(panels, [&](int p) {
    const Index first = p * panel, width = std::min(panel, n - first);
    const double* a = overColumns ? s.data() + first * s.rows() : s.data() + first;
    double* out = g.data() + first * n + first;
    dgemm(CblasColMajor, overColumns ? CblasTrans : CblasNoTrans, overColumns ? CblasNoTrans : CblasTrans,
          static_cast<blasint>(n - first), static_cast<blasint>(width), static_cast<blasint>(k), 1.0, a, ld, a, ld, 0.0,
          out, static_cast<blasint>(n));
  });
  return g;
}

bool symmetricEigenvalues(const Eigen::MatrixXd& g, Eigen::VectorXd& lambda) {
  const auto n = static_cast<lapack_int>(g.rows());
  Eigen::MatrixXd a = g;  // overwritten by the reduction
  lambda.resize(n);
  if (n == 0) return true;
  lapack_int found = 0, info = 0, one = 1, none = 0;
  const double zero = 0;
  double unused = 0;
  // The work arrays' sizes asked for first, then the work.
  double workSize = 0;
  lapack_int iworkSize = 0, ask = -1;
  std::vector<lapack_int> support(2 * static_cast<std::size_t>(n));
  blas().dsyevr("N", "A", "L", &n, a.data(), &n, &zero, &zero, &none, &none, &zero, &found, lambda.data(), &unused, &one,
                support.data(), &workSize, &ask, &iworkSize, &ask, &info
#ifdef LAPACK_FORTRAN_STRLEN_END
                ,
                1, 1, 1
#endif
  );
  if (info != 0) return false;
  lapack_int lwork = static_cast<lapack_int>(workSize), liwork = iworkSize;
  std::vector<double> work(static_cast<std::size_t>(std::max<lapack_int>(lwork, 1)));
  std::vector<lapack_int> iwork(static_cast<std::size_t>(std::max<lapack_int>(liwork, 1)));
  blas().dsyevr("N", "A", "L", &n, a.data(), &n, &zero, &zero, &none, &none, &zero, &found, lambda.data(), &unused, &one,
                support.data(), work.data(), &lwork, iwork.data(), &liwork, &info
#ifdef LAPACK_FORTRAN_STRLEN_END
                ,
                1, 1, 1
#endif
  );
  return info == 0 && found == n;
}

}  // namespace meridot::ca
