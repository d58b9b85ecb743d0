/*
 * Wraps the MPI exchanges through which the ranks share sums, pieces of data and failures. Apart
 * from the two queries of rank and size, every function here is collective: all ranks of the
 * communicator must call it, in the same order, or some will wait forever. A local step runs first
 * and its outcome is agreed afterwards, so an exception on one rank becomes an exception on all.
 */
#include "mpi/collective.h"

#include <climits>

#include "companion/i18n.h"

namespace meridot::camp {

int rankOf(MPI_Comm comm) {
  int r = 0;
  MPI_Comm_rank(comm, &r);
  return r;
}

int ranksOf(MPI_Comm comm) {
  int n = 1;
  MPI_Comm_size(comm, &n);
  return n;
}

void together(MPI_Comm comm, const std::function<void()>& step, const Wording& wording) {
  std::string message;
  int status = 0;
  std::exception_ptr unknown;
  try {
    step();
  } catch (...) {
    // An exception the wording does not know is kept whole, so that its own rank can rethrow it
    // with its type.
    if (!wording(std::current_exception(), message, status)) {
      unknown = std::current_exception();
      message = _("internal failure");
      status = 1;
    }
    // Zero means success below, so a failure worded with status 0 must not keep it.
    if (status == 0) status = 1;
  }
  const int ranks = ranksOf(comm);
  // A rank that succeeded offers the number of ranks, which is above any real rank. With 4 ranks
  // where 1 and 3 fail, the minimum of 4, 1, 4, 3 is 1.
  int mine = status != 0 ? rankOf(comm) : ranks, first = ranks;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm);
  if (first == ranks) return;
  // The message and the status of the first rank that failed, to every rank.
  int length = static_cast<int>(message.size());
  // The length goes first because the other ranks must size their buffer before the text arrives.
  MPI_Bcast(&length, 1, MPI_INT, first, comm);
  MPI_Bcast(&status, 1, MPI_INT, first, comm);
  message.resize(static_cast<std::size_t>(length));
  MPI_Bcast(message.data(), length, MPI_CHAR, first, comm);
  if (unknown && rankOf(comm) == first) std::rethrow_exception(unknown);
  throw StopAll(message, status);
}

void sumAll(MPI_Comm comm, std::vector<double>& values) {
  // In slices, so that a count never passes what an int holds.
  const std::size_t slice = std::size_t{1} << 28;
  // The vector must have the same size on every rank, since the size decides how many reductions
  // are made: 600 million values take three.
  for (std::size_t at = 0; at < values.size(); at += slice) {
    const int n = static_cast<int>(std::min(slice, values.size() - at));
    MPI_Allreduce(MPI_IN_PLACE, values.data() + at, n, MPI_DOUBLE, MPI_SUM, comm);
  }
}

double sumAll(MPI_Comm comm, double value) {
  double total = 0;
  MPI_Allreduce(&value, &total, 1, MPI_DOUBLE, MPI_SUM, comm);
  return total;
}

long long sumAll(MPI_Comm comm, long long value) {
  long long total = 0;
  MPI_Allreduce(&value, &total, 1, MPI_LONG_LONG, MPI_SUM, comm);
  return total;
}

long long countBefore(MPI_Comm comm, long long mine) {
  long long before = 0;
  MPI_Exscan(&mine, &before, 1, MPI_LONG_LONG, MPI_SUM, comm);
  // MPI_Exscan leaves the result on rank 0 undefined, hence the explicit 0. Values 5, 3, 4 give 0,
  // 5, 8.
  return rankOf(comm) == 0 ? 0 : before;
}

namespace {

template <typename T>
std::vector<T> gatherOf(MPI_Comm comm, const std::vector<T>& mine, MPI_Datatype type, bool everywhere) {
  const int ranks = ranksOf(comm);
  int count = static_cast<int>(mine.size());
  std::vector<int> counts(static_cast<std::size_t>(ranks)), starts(static_cast<std::size_t>(ranks), 0);
  MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, comm);
  long long total = 0;
  for (int p = 0; p < ranks; ++p) {
    // Every rank holds the same counts, so all throw here together and none is left in the
    // exchange. Counts 2, 0, 3 give starts 0, 2, 2.
    if (total > INT_MAX) throw std::length_error(_("more figures than one exchange carries"));
    starts[static_cast<std::size_t>(p)] = static_cast<int>(total);
    total += counts[static_cast<std::size_t>(p)];
  }
  std::vector<T> all;
  if (everywhere) {
    all.resize(static_cast<std::size_t>(total));
    MPI_Allgatherv(mine.data(), count, type, all.data(), counts.data(), starts.data(), type, comm);
  } else {
    if (rankOf(comm) == 0) all.resize(static_cast<std::size_t>(total));
    MPI_Gatherv(mine.data(), count, type, all.data(), counts.data(), starts.data(), type, 0, comm);
  }
  return all;
}

}  // namespace

std::vector<double> gatherInOrder(MPI_Comm comm, const std::vector<double>& mine) {
  return gatherOf(comm, mine, MPI_DOUBLE, false);
}
std::vector<long long> gatherInOrder(MPI_Comm comm, const std::vector<long long>& mine) {
  return gatherOf(comm, mine, MPI_LONG_LONG, false);
}
std::vector<double> gatherEverywhere(MPI_Comm comm, const std::vector<double>& mine) {
  return gatherOf(comm, mine, MPI_DOUBLE, true);
}

}  // namespace meridot::camp
