#include "mpi/distributed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "ca/source.h"
#include "ca/words/messages.h"
#include "ca/output.h"
#include "ca/language.h"
#include "ca/table.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::camp {

namespace fs = std::filesystem;
using Index = std::ptrdiff_t;

bool wordFailure(std::exception_ptr failure, std::string& message, int& status) {
  status = companion::exitFailure;
  try {
    std::rethrow_exception(failure);
  } catch (const companion::Failure& f) {
    message = f.what();
  } catch (const ca::Failure& f) {
    message = ca::failureText(f, ca::Table{}, ca::usersLanguage());
  } catch (const std::bad_alloc&) {
    message = _("not enough memory for this table");
  } catch (...) {
    return false;
  }
  return true;
}

bool isPetscBinary(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".petsc" || ext == ".bin";
}

namespace {

class OpenFile {
 public:
  explicit OpenFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Bytes from `at`; fewer at the end of the file; -1 on an error.
  long long read(std::uint64_t at, char* into, std::size_t n) const {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, into + got, n - got, static_cast<off_t>(at + got));
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
  }

 private:
  int fd_;
};

// Where the first line that starts at `from` or after begins (the end of the file when none).
std::uint64_t lineStartFrom(const OpenFile& file, std::uint64_t bodyStart, std::uint64_t from, std::uint64_t size) {
  if (from <= bodyStart) return bodyStart;
  std::vector<char> buffer(std::size_t{1} << 16);
  std::uint64_t at = from - 1;
  while (at < size) {
    const long long got = file.read(at, buffer.data(), buffer.size());
    if (got <= 0) return size;
    const void* nl = std::memchr(buffer.data(), '\n', static_cast<std::size_t>(got));
    if (nl) return at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buffer.data()) + 1;
    at += static_cast<std::uint64_t>(got);
  }
  return size;
}

// The entries of whole lines of a plain coordinate body, added to `cells`;
// false at anything out of the ordinary.
bool takeEntries(const char* p, const char* stop, const ca::PlainCoordinateHeader& h, std::vector<Cell>& cells,
                 long long& entries) {
  while (p < stop) {
    int i = 0, j = 0;
    double v = 0;
    if (!ca::plainCoordinateEntry(p, stop, i, j, v) || i < 1 || i > h.rows || j < 1 || j > h.columns) return false;
    ++entries;
    if (v != 0) cells.push_back({i - 1, j - 1, v});
  }
  return true;
}

// The entries of lines [first, last) of a plain coordinate body; nullopt at
// anything out of the ordinary (the careful reader then names it).
std::optional<std::vector<Cell>> readPlainRange(const OpenFile& file, std::uint64_t first, std::uint64_t last,
                                                const ca::PlainCoordinateHeader& h, long long& entries) {
  std::vector<Cell> cells;
  const std::size_t piece = std::size_t{8} << 20;
  std::vector<char> buffer(piece);
  std::size_t held = 0;
  std::uint64_t at = first;
  entries = 0;
  for (;;) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, last - at));
    const long long got = want ? file.read(at, buffer.data() + held, want) : 0;
    if (got < 0) return std::nullopt;
    at += static_cast<std::uint64_t>(got);
    held += static_cast<std::size_t>(got);
    const bool end = at >= last || got == 0;
    std::size_t upTo = held;
    if (!end) {
      while (upTo > 0 && buffer[upTo - 1] != '\n') --upTo;
      if (upTo == 0) continue;
    }
    if (!takeEntries(buffer.data(), buffer.data() + upTo, h, cells, entries)) return std::nullopt;
    std::memmove(buffer.data(), buffer.data() + upTo, held - upTo);
    held -= upTo;
    if (end) return held == 0 ? std::optional(std::move(cells)) : std::nullopt;
  }
}

// A plain general coordinate file, each rank its own byte range cut at line
// ends; nullopt on every rank when any rank found the file out of the ordinary.
std::optional<std::vector<Cell>> readPlainInParallel(MPI_Comm comm, const fs::path& path,
                                                     const std::optional<ca::PlainCoordinateHeader>& header) {
  int plain = header ? 1 : 0;
  std::vector<Cell> cells;
  long long entries = 0;
  if (plain) {
    OpenFile file(path);
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    plain = file.ok() && !ec;
    if (plain) {
      const int rank = rankOf(comm), ranks = ranksOf(comm);
      const std::uint64_t body = size - std::min(size, header->bodyStart);
      const std::uint64_t from = header->bodyStart + body * static_cast<std::uint64_t>(rank) / static_cast<std::uint64_t>(ranks);
      const std::uint64_t to = header->bodyStart + body * static_cast<std::uint64_t>(rank + 1) / static_cast<std::uint64_t>(ranks);
      const std::uint64_t first = lineStartFrom(file, header->bodyStart, from, size);
      const std::uint64_t last = rank + 1 == ranks ? size : lineStartFrom(file, header->bodyStart, to, size);
      if (first < last) {
        try {
          auto got = readPlainRange(file, first, last, *header, entries);
          if (got) cells = std::move(*got);
          else plain = 0;
        } catch (const std::bad_alloc&) {
          plain = 0;  // the careful reader on rank 0 says it again, or holds the table
        }
      }
    }
  }
  int all = 0;
  MPI_Allreduce(&plain, &all, 1, MPI_INT, MPI_MIN, comm);
  if (!all) return std::nullopt;
  if (sumAll(comm, entries) != header->entries) return std::nullopt;
  return cells;
}

// Whether the file is compressed (gzip, zstd, told by its first bytes), on rank 0.
bool compressedOnRankZero(MPI_Comm comm, const fs::path& path) {
  int compressed = 0;
  std::error_code ec;
  if (rankOf(comm) == 0 && fs::is_regular_file(path, ec)) {
    char start[8];
    OpenFile file(path);
    const long long got = file.ok() ? file.read(0, start, sizeof start) : -1;
    compressed = got > 0 &&
                 ca::compressionOf(std::string_view(start, static_cast<std::size_t>(got))) != ca::Compression::None;
  }
  MPI_Bcast(&compressed, 1, MPI_INT, 0, comm);
  return compressed != 0;
}

// A compressed coordinate file cannot be cut in byte ranges: rank 0
// decompresses it as it streams, and sends its blocks of whole lines to the
// other ranks in turn, each taking the entries of the blocks it gets as from
// its byte range of a plain file (rank 0 takes them all when it is alone).
// A fault of the compressed data stops every rank with its message, once
// every rank has been told the text is done; nullopt on every rank when the
// text is out of the ordinary (the careful reader then names its fault).
// About the text each block sent holds: small enough that every rank soon has one.
constexpr std::size_t blockBytes = std::size_t{1} << 20;

std::optional<std::vector<Cell>> readCompressedInParallel(MPI_Comm comm, const fs::path& path,
                                                          std::optional<ca::PlainCoordinateHeader>& header,
                                                          const Wording& wording) {
  const int rank = rankOf(comm), ranks = ranksOf(comm);
  constexpr int blockTag = 3;
  std::unique_ptr<ca::TextSource> source;
  std::exception_ptr failed;
  long long sizes[4] = {0, 0, 0, 0};  // a plain header, rows, columns, entries
  if (rank == 0) {
    try {
      source = ca::openTextSource(path, blockBytes);
      const std::string_view start = source->peek();
      header = ca::plainCoordinateHeaderOf(start);
      if (header && header->bodyStart <= start.size())
        sizes[0] = 1, sizes[1] = header->rows, sizes[2] = header->columns, sizes[3] = header->entries;
    } catch (...) {
      // Said again by the careful reader.
    }
  }
  MPI_Bcast(sizes, 4, MPI_LONG_LONG, 0, comm);
  if (!sizes[0]) return std::nullopt;
  ca::PlainCoordinateHeader h;
  h.bodyStart = header ? header->bodyStart : 0;  // where the entries begin in the text, on rank 0
  h.rows = static_cast<int>(sizes[1]);
  h.columns = static_cast<int>(sizes[2]);
  h.entries = static_cast<int>(sizes[3]);
  header = h;
  std::vector<Cell> cells;
  long long entries = 0;
  int plain = 1;
  auto take = [&](std::string_view text) {
    try {
      if (plain && !takeEntries(text.data(), text.data() + text.size(), h, cells, entries)) plain = 0;
    } catch (const std::bad_alloc&) {
      plain = 0;  // the careful reader on rank 0 says it again, or holds the table
    }
  };
  if (rank == 0) {
    try {
      int to = 1;
      for (std::uint64_t skip = h.bodyStart; std::optional<ca::TextBlock> block = source->next(); skip = 0) {
        const std::string_view text = block->text.substr(static_cast<std::size_t>(std::min<std::uint64_t>(skip, block->text.size())));
        if (ranks == 1) {
          take(text);
          continue;
        }
        if (text.size() > INT_MAX) throw std::bad_alloc();
        MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, to, blockTag, comm);
        to = to % (ranks - 1) + 1;
      }
    } catch (...) {
      failed = std::current_exception();
    }
    source.reset();
    // The end of the text: an empty block to each rank.
    for (int r = 1; r < ranks; ++r) MPI_Send(nullptr, 0, MPI_CHAR, r, blockTag, comm);
  } else {
    std::vector<char> buffer;
    for (;;) {
      MPI_Status status;
      MPI_Probe(0, blockTag, comm, &status);
      int length = 0;
      MPI_Get_count(&status, MPI_CHAR, &length);
      buffer.resize(static_cast<std::size_t>(length));
      MPI_Recv(buffer.data(), length, MPI_CHAR, 0, blockTag, comm, MPI_STATUS_IGNORE);
      if (length == 0) break;
      take(std::string_view(buffer.data(), buffer.size()));
    }
  }
  together(comm, [&] {
    if (failed) std::rethrow_exception(failed);
  }, wording);
  int all = 0;
  MPI_Allreduce(&plain, &all, 1, MPI_INT, MPI_MIN, comm);
  if (!all || sumAll(comm, entries) != h.entries) return std::nullopt;
  return cells;
}

// A PETSc binary matrix: a header of four 32-bit numbers (the class, the rows,
// the columns, the non-zero cells), the length of every row, the columns of
// every cell, then their values, all big-endian. Each rank reads the lengths,
// then the cells of its own rows.
std::uint32_t bigEndian32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

double bigEndianDouble(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

constexpr std::uint32_t petscMatrixClass = 1211216;

// The header and the lengths of the rows of a PETSc binary matrix, checked
// against each other and against the size of the file: the sizes into t, the
// lengths returned.
std::vector<std::int64_t> readPetscLengths(const fs::path& path, DistributedTable& t, std::int64_t& nonZeros) {
  const std::string source = path.string();
  OpenFile file(path);
  if (!file.ok()) throw companion::Failure(companion::fill(_("{}: cannot be read: {}"), {source, std::strerror(errno)}));
  char head[16];
  if (file.read(0, head, 16) != 16 || bigEndian32(head) != petscMatrixClass)
    throw companion::Failure(
        companion::fill(_("{}: not a PETSc binary matrix (it begins with the class number 1211216)"), {source}));
  t.rows = static_cast<std::int32_t>(bigEndian32(head + 4));
  t.columns = static_cast<std::int32_t>(bigEndian32(head + 8));
  nonZeros = static_cast<std::int32_t>(bigEndian32(head + 12));
  if (t.rows < 1 || t.columns < 1 || nonZeros < 0)
    throw companion::Failure(companion::fill(_("{}: a PETSc binary matrix of {} x {} with {} cells"),
                                             {source, std::to_string(t.rows), std::to_string(t.columns),
                                              std::to_string(nonZeros)}));
  std::vector<char> bytes(static_cast<std::size_t>(t.rows) * 4);
  if (file.read(16, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
    throw companion::Failure(companion::fill(_("{}: the file ends in the lengths of the rows"), {source}));
  std::vector<std::int64_t> lengths(static_cast<std::size_t>(t.rows));
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < t.rows; ++i) {
    const auto n = static_cast<std::int32_t>(bigEndian32(bytes.data() + 4 * i));
    if (n < 0 || n > t.columns)
      throw companion::Failure(
          companion::fill(_("{}: row {} has {} cells"), {source, std::to_string(i + 1), std::to_string(n)}));
    lengths[static_cast<std::size_t>(i)] = n;
    sum += n;
  }
  if (sum != nonZeros)
    throw companion::Failure(companion::fill(_("{}: the rows hold {} cells, not the {} announced"),
                                             {source, std::to_string(sum), std::to_string(nonZeros)}));
  const std::uint64_t expected = 16 + 4 * static_cast<std::uint64_t>(t.rows) + 12 * static_cast<std::uint64_t>(nonZeros);
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec || size < expected)
    throw companion::Failure(
        companion::fill(_("{}: the file ends before the {} cells it announces"), {source, std::to_string(nonZeros)}));
  return lengths;
}

// The failure of a cell of a PETSc binary matrix that is no count, or lies outside the table.
[[noreturn]] void refusePetscCell(const std::string& source, const DistributedTable& t, std::int64_t i, std::int32_t j,
                                  double v) {
  const std::string where =
      companion::fill(_("{}: row {}, column {}"), {source, std::to_string(i + 1), std::to_string(j + 1)});
  if (j < 0 || j >= t.columns)
    throw companion::Failure(companion::fill(_("{}: row {}: a cell in column {}, outside the table of {} columns"),
                                             {source, std::to_string(i + 1), std::to_string(j + 1),
                                              std::to_string(t.columns)}));
  if (std::isnan(v)) throw companion::Failure(companion::fill(_("{}: NaN is no count: the table must hold counts"), {where}));
  if (std::isinf(v))
    throw companion::Failure(companion::fill(_("{}: an infinite value is no count: the table must hold counts"), {where}));
  throw companion::Failure(companion::fill(_("{}: negative value {}: a contingency table holds counts, none below zero"),
                                           {where, ca::numberText(v)}));
}

// The cells of rows [first, first + count) of a PETSc binary matrix, whose
// rows before them hold `before` cells; the cells of zero left out.
std::vector<Cell> readPetscRows(const fs::path& path, const DistributedTable& t, const std::vector<std::int64_t>& lengths,
                                std::int64_t nonZeros, std::int64_t first, std::int64_t count, std::int64_t before) {
  const std::string source = path.string();
  OpenFile file(path);
  std::int64_t mine = 0;
  for (std::int64_t i = first; i < first + count; ++i) mine += lengths[static_cast<std::size_t>(i)];
  const std::uint64_t columnsAt = 16 + 4 * static_cast<std::uint64_t>(t.rows) + 4 * static_cast<std::uint64_t>(before);
  const std::uint64_t valuesAt = 16 + 4 * static_cast<std::uint64_t>(t.rows) + 4 * static_cast<std::uint64_t>(nonZeros) +
                                 8 * static_cast<std::uint64_t>(before);
  std::vector<char> columnBytes(static_cast<std::size_t>(mine) * 4), valueBytes(static_cast<std::size_t>(mine) * 8);
  if (file.read(columnsAt, columnBytes.data(), columnBytes.size()) != static_cast<long long>(columnBytes.size()) ||
      file.read(valuesAt, valueBytes.data(), valueBytes.size()) != static_cast<long long>(valueBytes.size()))
    throw companion::Failure(companion::fill(_("{}: the file ends in the cells of rows {} to {}"),
                                             {source, std::to_string(first + 1), std::to_string(first + count)}));
  std::vector<Cell> cells;
  cells.reserve(static_cast<std::size_t>(mine));
  std::int64_t c = 0;
  for (std::int64_t i = first; i < first + count; ++i)
    for (std::int64_t n = 0; n < lengths[static_cast<std::size_t>(i)]; ++n, ++c) {
      const auto j = static_cast<std::int32_t>(bigEndian32(columnBytes.data() + 4 * c));
      const double v = bigEndianDouble(valueBytes.data() + 8 * c);
      if (j >= 0 && j < t.columns && v >= 0 && !std::isinf(v)) {
        if (v != 0) cells.push_back({static_cast<std::int32_t>(i), j, v});
        continue;
      }
      refusePetscCell(source, t, i, j, v);
    }
  return cells;
}

void readPetscBinary(MPI_Comm comm, const fs::path& path, DistributedTable& t, const Wording& wording) {
  const int rank = rankOf(comm), ranks = ranksOf(comm);
  const double started = MPI_Wtime();
  std::vector<std::int64_t> lengths;
  std::int64_t nonZeros = 0;
  together(comm, [&] { lengths = readPetscLengths(path, t, nonZeros); }, wording);
  t.rowStart = balancedBounds(lengths, ranks);
  const std::int64_t first = t.firstRow(rank), count = t.localRows(rank);
  std::int64_t before = 0;
  for (std::int64_t i = 0; i < first; ++i) before += lengths[static_cast<std::size_t>(i)];
  std::vector<Cell> cells;
  together(comm, [&] { cells = readPetscRows(path, t, lengths, nonZeros, first, count, before); }, wording);
  t.readSeconds = MPI_Wtime() - started;
  placeCells(comm, cells, t, wording);
}

}  // namespace

DistributedTable readDistributed(MPI_Comm comm, const fs::path& path, const Wording& wording) {
  const int rank = rankOf(comm);
  const double started = MPI_Wtime();
  DistributedTable t;
  t.described.source = path.string();
  if (isPetscBinary(path)) {
    readPetscBinary(comm, path, t, wording);
    t.described.rows = t.rows;
    t.described.columns = t.columns;
    t.described.sparse = true;
    return t;
  }
  std::optional<ca::PlainCoordinateHeader> header;
  std::optional<std::vector<Cell>> cells;
  const bool coordinates = ca::tableKindOf(path) == ca::TableKind::MatrixMarket;
  if (coordinates && compressedOnRankZero(comm, path)) {
    cells = readCompressedInParallel(comm, path, header, wording);
  } else {
    std::error_code ec;
    if (coordinates && fs::is_regular_file(path, ec)) header = ca::plainCoordinateHeader(path);
    cells = readPlainInParallel(comm, path, header);
  }
  if (cells) {
    t.rows = header->rows;
    t.columns = header->columns;
    t.described.rows = t.rows;
    t.described.columns = t.columns;
    t.described.sparse = true;
  } else {
    // Read whole by rank 0, as meridot-ca reads it: the same table, the same refusals.
    cells.emplace();
    std::int64_t sizes[2] = {0, 0};
    together(comm, [&] {
      if (rank != 0) return;
      t.described = ca::readTable(path, 1);
      t.heldWhole = true;
      const ca::Table& d = t.described;
      if (d.rows > INT32_MAX || d.columns > INT32_MAX) throw std::bad_alloc();
      sizes[0] = d.rows;
      sizes[1] = d.columns;
      if (d.sparse) {
        for (Index i = 0; i < d.sparseCells.outerSize(); ++i)
          for (ca::SparseTable::InnerIterator it(d.sparseCells, i); it; ++it)
            if (it.value() != 0) cells->push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(it.col()), it.value()});
      } else {
        for (Index i = 0; i < d.rows; ++i)
          for (Index j = 0; j < d.columns; ++j)
            if (d.dense(i, j) != 0) cells->push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), d.dense(i, j)});
      }
    }, wording);
    MPI_Bcast(sizes, 2, MPI_INT64_T, 0, comm);
    t.rows = sizes[0];
    t.columns = sizes[1];
  }
  t.readSeconds = MPI_Wtime() - started;
  placeCells(comm, *cells, t, wording);
  return t;
}

}  // namespace meridot::camp
