// meridot-mtx2petsc: a table into PETSc's binary matrix format, which
// meridot-ca-mpi (and PETSc's MatLoad) read without parsing: each rank writes
// the cells of its own rows at their place in one file.
#pragma once
#include <mpi.h>

#include <ostream>
#include <string>
#include <vector>

#include "mpi/distributed.h"

namespace meridot::camp {

int runMtx2Petsc(MPI_Comm comm, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Writes the distributed table to `path` (through a temporary file that takes
// the name once every rank has written its part). Every rank calls it.
void writePetscBinary(MPI_Comm comm, const DistributedTable& table, const std::filesystem::path& path,
                      const Wording& wording);

}  // namespace meridot::camp
