// The ranks of a run as one program: who this rank is, and the steps after
// which every rank learns whether any of them failed, so that a failure on one
// rank (a fault in its part of the file, memory) stops them all with its
// message instead of leaving the others waiting in the next exchange.
#pragma once
#include <mpi.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace meridot::camp {

int rankOf(MPI_Comm comm = MPI_COMM_WORLD);
int ranksOf(MPI_Comm comm = MPI_COMM_WORLD);

// Every rank stops: the message of the first rank that failed, the exit status it asked for.
class StopAll : public std::runtime_error {
 public:
  StopAll(const std::string& message, int status) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// How a failure of the analysis or of the files is worded: the message and the
// exit status, or nothing for an exception this step does not know (then rethrown).
using Wording = std::function<bool(std::exception_ptr, std::string&, int&)>;

// Runs `step` on this rank (it must not exchange anything), then tells every
// rank whether any rank failed in it; if so, throws StopAll on every rank with
// the message of the lowest rank that failed.
void together(MPI_Comm comm, const std::function<void()>& step, const Wording& wording);

// The same sum, maximum and so on, on every rank; in place.
void sumAll(MPI_Comm comm, std::vector<double>& values);
double sumAll(MPI_Comm comm, double value);
long long sumAll(MPI_Comm comm, long long value);
// The sum of the values of the ranks before this one (0 on rank 0).
long long countBefore(MPI_Comm comm, long long mine);

// The pieces of every rank, one after the other in the order of the ranks, on
// rank 0 (empty elsewhere).
std::vector<double> gatherInOrder(MPI_Comm comm, const std::vector<double>& mine);
std::vector<long long> gatherInOrder(MPI_Comm comm, const std::vector<long long>& mine);
// The same on every rank.
std::vector<double> gatherEverywhere(MPI_Comm comm, const std::vector<double>& mine);

}  // namespace meridot::camp
