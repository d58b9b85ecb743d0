/*
 * Moves texts between rank 0 and the others, and writes one output from pieces held by all ranks.
 * Long texts go in slices, because MPI counts are ints; the receiver learns the length first, so
 * both sides cut the same slices and an empty text sends none. writeJoined first shares the hidden
 * name from rank 0, which sends every rank down the same branch: parallel writes at computed
 * offsets, or pieces sent to rank 0 in a fixed order.
 */
#include "mpi/joined.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::camp {

namespace {

// The largest message: a piece goes in slices of at most this many bytes.
constexpr std::size_t slice = std::size_t{1} << 30;

[[noreturn]] void cannotWrite(const std::string& shown, int err) {
  throw companion::Failure(companion::fill(_("{}: cannot be written ({})"), {shown, std::strerror(err)}));
}

// pwrite may write less than asked, so the loop goes on from what is done; the explicit offset
// leaves no file position to keep.
void writeAt(int fd, const std::string& bytes, long long at, const std::string& shown) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannotWrite(shown, errno);
    // No progress is reported as a full disk, or the loop would never end.
    if (n == 0) cannotWrite(shown, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void broadcastText(MPI_Comm comm, std::string& text) {
  long long length = static_cast<long long>(text.size());
  MPI_Bcast(&length, 1, MPI_LONG_LONG, 0, comm);
  text.resize(static_cast<std::size_t>(length));
  for (std::size_t at = 0; at < text.size(); at += slice)
    MPI_Bcast(text.data() + at, static_cast<int>(std::min(slice, text.size() - at)), MPI_CHAR, 0, comm);
}

std::string scatterTexts(MPI_Comm comm, const std::vector<std::string>& texts) {
  const int rank = rankOf(comm), ranks = ranksOf(comm);
  std::string mine;
  if (rank != 0) {
    long long length = 0;
    // Tag 0 carries the length, tag 1 the bytes, matching the sends of rank 0 below.
    MPI_Recv(&length, 1, MPI_LONG_LONG, 0, 0, comm, MPI_STATUS_IGNORE);
    mine.resize(static_cast<std::size_t>(length));
    for (std::size_t at = 0; at < mine.size(); at += slice)
      MPI_Recv(mine.data() + at, static_cast<int>(std::min(slice, mine.size() - at)), MPI_CHAR, 0, 1, comm,
               MPI_STATUS_IGNORE);
    return mine;
  }
  for (int r = 1; r < ranks; ++r) {
    const std::string& t = texts[static_cast<std::size_t>(r)];
    long long length = static_cast<long long>(t.size());
    MPI_Send(&length, 1, MPI_LONG_LONG, r, 0, comm);
    for (std::size_t at = 0; at < t.size(); at += slice)
      MPI_Send(t.data() + at, static_cast<int>(std::min(slice, t.size() - at)), MPI_CHAR, r, 1, comm);
  }
  return texts.empty() ? mine : texts[0];
}

void writeJoined(MPI_Comm comm, companion::Output* output, const std::vector<std::string>& pieces,
                 const Wording& wording) {
  const int rank = rankOf(comm), ranks = ranksOf(comm);
  // What rank 0 opened: a new file under its hidden name, or a stream it writes alone.
  std::string shared = rank == 0 ? output->sharedName() : "", shown = rank == 0 ? output->name() : "";
  broadcastText(comm, shared);
  broadcastText(comm, shown);
  const int sections = static_cast<int>(pieces.size());
  std::vector<long long> lengths(pieces.size()), before(pieces.size(), 0), totals(pieces.size(), 0);
  for (std::size_t s = 0; s < pieces.size(); ++s) lengths[s] = static_cast<long long>(pieces[s].size());
  if (!shared.empty()) {
    MPI_Exscan(lengths.data(), before.data(), sections, MPI_LONG_LONG, MPI_SUM, comm);
    // MPI_Exscan leaves rank 0's result undefined; nothing precedes its pieces.
    if (rank == 0) std::fill(before.begin(), before.end(), 0);
    MPI_Allreduce(lengths.data(), totals.data(), sections, MPI_LONG_LONG, MPI_SUM, comm);
    together(comm, [&] {
      // No O_TRUNC: every rank opens the same file, and truncating would erase pieces already
      // written by others.
      const int fd = ::open(shared.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) cannotWrite(shown, errno);
      try {
        long long at = 0;
        for (std::size_t s = 0; s < pieces.size(); ++s) {
          // With sections of 10 and 20 bytes on rank 0, 5 and 7 on rank 1, rank 1 writes at 10,
          // then at 15 + 20 = 35.
          writeAt(fd, pieces[s], at + before[s], shown);
          at += totals[s];
        }
        // Brings out write errors the system had put off, while they can still stop the ranks.
        if (::fsync(fd) != 0) cannotWrite(shown, errno);
      } catch (...) {
        ::close(fd);
        throw;
      }
      if (::close(fd) != 0 && errno != EINTR) cannotWrite(shown, errno);
    }, wording);
    return;
  }
  // A stream: rank 0 writes each section's pieces as they come, rank by rank.
  // A failure to write is kept by the output (its batch reports it at the
  // commit) while the pieces are still received, so that no rank waits.
  std::vector<long long> all(rank == 0 ? pieces.size() * static_cast<std::size_t>(ranks) : 0);
  // The lengths of rank r start at r * sections, as read below.
  MPI_Gather(lengths.data(), sections, MPI_LONG_LONG, all.data(), sections, MPI_LONG_LONG, 0, comm);
  std::string received;
  for (std::size_t s = 0; s < pieces.size(); ++s) {
    if (rank != 0) {
      // Messages from one rank with one tag arrive in order, so sections need no tags of their
      // own.
      for (std::size_t at = 0; at < pieces[s].size(); at += slice)
        MPI_Send(pieces[s].data() + at, static_cast<int>(std::min(slice, pieces[s].size() - at)), MPI_CHAR, 0, 2, comm);
      continue;
    }
    output->tryWrite(pieces[s]);
    for (int r = 1; r < ranks; ++r) {
      received.resize(static_cast<std::size_t>(all[static_cast<std::size_t>(r) * pieces.size() + s]));
      for (std::size_t at = 0; at < received.size(); at += slice)
        MPI_Recv(received.data() + at, static_cast<int>(std::min(slice, received.size() - at)), MPI_CHAR, r, 2, comm,
                 MPI_STATUS_IGNORE);
      output->tryWrite(received);
    }
  }
}

}  // namespace meridot::camp
