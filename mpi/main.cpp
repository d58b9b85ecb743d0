// meridot-ca-mpi, started by mpirun: every rank runs the program.
#include <petscsys.h>
#include <slepcsys.h>

#include <iostream>
#include <string>
#include <vector>

#include "companion/support.h"
#include "mpi/program.h"

// Each rank is one core's worth of work: the BLAS under PETSc and SLEPc must
// not start threads of its own on every rank (they would fight over the
// cores). Weak, so that a BLAS without these calls links as well.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" void omp_set_num_threads(int) __attribute__((weak));

int main(int argc, char** argv) {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  if (omp_set_num_threads) omp_set_num_threads(1);
  // The options are the program's own: PETSc and SLEPc see none of them
  // (their settings can still be given in PETSC_OPTIONS).
  int petscArgc = 1;
  char** petscArgv = argv;
  if (SlepcInitialize(&petscArgc, &petscArgv, nullptr, nullptr) != 0) {
    std::cerr << "meridot-ca-mpi: MPI, PETSc or SLEPc cannot be started\n";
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
