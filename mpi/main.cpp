// meridot-ca-mpi, started by mpirun: every rank runs the program.
#include <petscsys.h>
#include <slepcsys.h>

#include <iostream>
#include <string>
#include <vector>

#include "companion/i18n.h"
#include "companion/support.h"
#include "mpi/program.h"

// Each rank is one core's worth of work: the BLAS under PETSc and SLEPc must
// not start threads of its own on every rank (they would fight over the
// cores). Weak, so that a BLAS without these calls links as well.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" void omp_set_num_threads(int) __attribute__((weak));
extern "C" void dgemv_(const char*, const int*, const int*, const double*, const double*, const int*, const double*,
                       const int*, const double*, double*, const int*) __attribute__((weak));

// OpenBLAS takes its work buffer at its first call and, should memory have run
// out by then, waits for it for ever: one small product at the start takes it
// while there is memory, so that a rank short of memory later fails instead.
void takeBlasBuffer() {
  if (!dgemv_) return;
  // Large enough for the work buffer rather than the stack.
  const int n = 1024, one = 1;
  const std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0), x(static_cast<std::size_t>(n), 1.0);
  std::vector<double> y(static_cast<std::size_t>(n));
  const double alpha = 1, beta = 0;
  dgemv_("T", &n, &n, &alpha, a.data(), &n, x.data(), &one, &beta, y.data(), &one);
}

int main(int argc, char** argv) {
  // The user's language, on every rank: any rank may have something to say.
  meridot::companion::useUsersLanguage();
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  if (omp_set_num_threads) omp_set_num_threads(1);
  takeBlasBuffer();
  // The options are the program's own: PETSc and SLEPc see none of them
  // (their settings can still be given in PETSC_OPTIONS).
  int petscArgc = 1;
  char** petscArgv = argv;
  if (SlepcInitialize(&petscArgc, &petscArgv, nullptr, nullptr) != 0) {
    std::cerr << "meridot-ca-mpi: " << _("MPI, PETSc or SLEPc cannot be started") << "\n";
    return 1;
  }
  PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
  const int status = meridot::camp::runCaMpi(PETSC_COMM_WORLD, std::vector<std::string>(argv, argv + argc), std::cout,
                                             std::cerr);
  std::cout.flush();
  meridot::companion::releaseDrawingCaches();
  SlepcFinalize();
  return status;
}
