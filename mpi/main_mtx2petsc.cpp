// meridot-mtx2petsc, started by mpirun (or alone): every rank writes its rows.
#include <petscsys.h>

#include <iostream>
#include <string>
#include <vector>

#include "mpi/convert.h"

int main(int argc, char** argv) {
  int petscArgc = 1;
  char** petscArgv = argv;
  if (PetscInitialize(&petscArgc, &petscArgv, nullptr, nullptr) != 0) {
    std::cerr << "meridot-mtx2petsc: MPI or PETSc cannot be started\n";
    return 1;
  }
  const int status = meridot::camp::runMtx2Petsc(PETSC_COMM_WORLD, std::vector<std::string>(argv, argv + argc),
                                                 std::cout, std::cerr);
  std::cout.flush();
  PetscFinalize();
  return status;
}
