// meridot-ca-mpi as a function, run by every rank of the communicator with the
// same arguments (args[0] is the program name): rank 0 alone writes the report
// to out, the messages to err and the files; the result is the exit status
// (0 done, 1 the table or a file is wrong, 2 the command line is wrong), the
// same on every rank.
#pragma once
#include <mpi.h>

#include <ostream>
#include <string>
#include <vector>

namespace meridot::camp {

int runCaMpi(MPI_Comm comm, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace meridot::camp
