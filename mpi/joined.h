// Files put together from the parts of every rank, so that no rank holds more
// than its own: the rows of the results, each rank's lines at their place.
#pragma once
#include <mpi.h>

#include <string>
#include <vector>

#include "companion/output.h"
#include "mpi/collective.h"

namespace meridot::camp {

// Writes into `output` (opened on rank 0 by its batch, shared; nullptr on the
// other ranks) the file made of sections one after the other, each of them the
// pieces of every rank in the order of the ranks: `pieces` are this rank's
// piece of each section, as many on every rank (a section of rank 0 alone is
// empty elsewhere). A new file is written by every rank at its own offsets
// (the lengths summed by MPI_Exscan) through the hidden name the batch gave
// it; standard output or a stream by rank 0, which receives the pieces in
// order. A rank that cannot write stops every rank with its message
// (StopAll): the batch on rank 0 then drops the new file, never put in place.
void writeJoined(MPI_Comm comm, companion::Output* output, const std::vector<std::string>& pieces,
                 const Wording& wording);

// Rank 0's text on every rank.
void broadcastText(MPI_Comm comm, std::string& text);

// Texts of rank 0, one for each rank: each rank's own (`texts` read on rank 0 alone).
std::string scatterTexts(MPI_Comm comm, const std::vector<std::string>& texts);

}  // namespace meridot::camp
