// meridot-mtx2petsc, started by mpirun (or alone): every rank writes its rows.
#include <petscsys.h>

#include <iostream>
#include <string>
#include <vector>

#include "companion/i18n.h"
#include "mpi/convert.h"

int main(int argc, char** argv) {
  // The user's language, on every rank: any rank may have something to say.
  meridot::companion::useUsersLanguage();
  int petscArgc = 1;
  char** petscArgv = argv;
  if (PetscInitialize(&petscArgc, &petscArgv, nullptr, nullptr) != 0) {
    std::cerr << "meridot-mtx2petsc: " << _("MPI or PETSc cannot be started") << "\n";
    return 1;
  }
  const int status = meridot::camp::runMtx2Petsc(PETSC_COMM_WORLD, std::vector<std::string>(argv, argv + argc),
                                                 std::cout, std::cerr);
  std::cout.flush();
  PetscFinalize();
  return status;
}
