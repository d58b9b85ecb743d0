// The correspondence analysis of a table spread over the ranks, with the same
// figures as meridot::ca::analyse: the totals and the distances of the rows
// on the rank that holds them and of the columns by a reduction, the first
// factors from the singular value decomposition (SLEPc's Lanczos
// bidiagonalisation) of S = D_r^(-1/2) (P - r c') D_c^(-1/2) applied as an
// operator over the distributed table, then the coordinates, contributions
// and cos² of each row on its rank, of each column from one gathering of the
// column vectors, and the supplementary points by the transition formulas.
#pragma once
#include <mpi.h>

#include "ca/core/analysis.h"
#include "mpi/distributed.h"

namespace meridot::camp {

// Every rank calls it with the same options. The figures of the whole
// (eigenvalues, totals, inertia) are on every rank; the rows each rank holds,
// active and supplementary, on that rank (their numbers those of the table,
// in its order); the columns, the notes and the points left out on rank 0.
// Throws meridot::ca::Failure on every rank at once for a table it cannot
// analyse; options.notify is called on rank 0 alone.
// `decompositionSeconds`, when given, gets the time of the decomposition alone.
ca::Result analyseDistributed(MPI_Comm comm, const DistributedTable& table, const ca::Options& options,
                              double* decompositionSeconds = nullptr);

// Every rank's rows of such a result on rank 0, in the order of the table:
// the result whole there, as meridot::ca::analyse gives it.
void gatherRows(MPI_Comm comm, ca::Result& result);

}  // namespace meridot::camp
