/*
 * Turns a table spread over the MPI ranks into one PETSc binary file that the ranks fill side by
 * side. The command line is parsed alike on every rank, rank 0 checks the target, the table is
 * read collectively and writePetscBinary does the rest. There rank 0 lays down the header and row
 * lengths in a temporary file, its name is broadcast, each rank writes its cells at offsets worked
 * out from the cell counts, and rank 0 renames the file. File work that may fail on one rank runs
 * inside together, which every rank must reach in the same order.
 */
#include "mpi/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <getopt.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#include "ca/words/messages.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::camp {

namespace fs = std::filesystem;

namespace {

const char* const program = "meridot-mtx2petsc";

const char* const help = N_(
    "Usage: mpirun -n P meridot-mtx2petsc [OPTION]... TABLE\n"
    "Writes a table (NAME.mtx, or any table meridot-ca-mpi reads) as a PETSc binary\n"
    "matrix, NAME.petsc, which meridot-ca-mpi reads without parsing, each rank its\n"
    "own rows. The table is read as meridot-ca-mpi reads it (a value that is not a\n"
    "count is refused with its line and column). An existing file is kept.\n"
    "\n"
    "  -o, --output=FILE    the file written (default: TABLE with .petsc)\n"
    "  -f, --force          write over an existing file\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Exit status: 0 done, 1 the table cannot be read or the file written, 2 wrong\n"
    "command line.\n");

void putBig32(char* p, std::uint32_t v) {
  // The swap gives the big-endian order of the format on a little-endian machine; bigEndian32 in
  // distributed.cpp undoes it.
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

void putBigDouble(char* p, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The failure to write `shown`, with the system's reason (errno).
companion::Failure writeFailure(const fs::path& shown) {
  // errno is read here, so this must be called before any other system call can change it.
  return companion::Failure(companion::fill(_("{}: cannot be written ({})"), {shown.string(), std::strerror(errno)}));
}

// Writes all the bytes at an absolute offset. pwrite moves no file position, a short write goes on
// from where it stopped, and an interrupted one is tried again. With no bytes, as on a rank
// without cells, nothing is written.
void writeAt(int fd, std::uint64_t at, const std::vector<char>& bytes, const fs::path& shown) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw writeFailure(shown);
    }
    done += static_cast<std::size_t>(n);
  }
}

// On rank 0: the temporary file beside `path` (its name in `temp` as soon as
// it is made), with the header and the lengths of every row.
void writeHead(const fs::path& path, const DistributedTable& t, long long nonZeros,
               const std::vector<double>& allLengths, std::string& temp) {
  // The temporary file shares the target's folder so that the final rename stays within one file
  // system. A bare file name has an empty parent path, hence the ".".
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string pattern = (folder / ".meridot-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw writeFailure(path);
  // mkstemp has put the real name into pattern. It is handed over before anything else can fail,
  // so the caller's cleanup can remove the file.
  temp = pattern;
  ::fchmod(fd, 0644);
  std::vector<char> head(16 + 4 * allLengths.size());
  putBig32(head.data(), 1211216);
  putBig32(head.data() + 4, static_cast<std::uint32_t>(t.rows));
  putBig32(head.data() + 8, static_cast<std::uint32_t>(t.columns));
  // Fits in 32 bits because writePetscBinary has already refused a larger total.
  putBig32(head.data() + 12, static_cast<std::uint32_t>(nonZeros));
  for (std::size_t i = 0; i < allLengths.size(); ++i) putBig32(head.data() + 16 + 4 * i, static_cast<std::uint32_t>(allLengths[i]));
  try {
    writeAt(fd, 0, head, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// This rank's cells into the temporary file: the columns, then the values, at
// their places (`before` cells of the ranks before it, `nonZeros` in all).
void writeCells(const std::string& temp, const fs::path& path, const DistributedTable& t, long long before,
                long long nonZeros) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw writeFailure(path);
  const std::size_t n = static_cast<std::size_t>(t.cells.nonZeros());
  // Both arrays are filled in storage order, row after row, which relies on the cells being held
  // compressed, with no gaps between rows.
  std::vector<char> columns(4 * n), values(8 * n);
  for (std::size_t c = 0; c < n; ++c) {
    putBig32(columns.data() + 4 * c, static_cast<std::uint32_t>(t.cells.innerIndexPtr()[c]));
    putBigDouble(values.data() + 8 * c, t.cells.valuePtr()[c]);
  }
  // With 3 rows and 5 cells in all, body is 16 + 12 = 28. A rank with 2 cells before it writes its
  // columns at 28 + 8 = 36 and its values at 28 + 20 + 16 = 64.
  const std::uint64_t body = 16 + 4 * static_cast<std::uint64_t>(t.rows);
  try {
    writeAt(fd, body + 4 * static_cast<std::uint64_t>(before), columns, path);
    writeAt(fd, body + 4 * static_cast<std::uint64_t>(nonZeros) + 8 * static_cast<std::uint64_t>(before), values, path);
    // Each rank flushes its own part before the rename, so the target's name is not given to data
    // still waiting to be written.
    if (::fsync(fd) != 0) throw writeFailure(path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // A delayed write error may show only at close, so it counts as a failure here; in the catch
  // above one is already on its way.
  if (::close(fd) != 0) throw writeFailure(path);
}

}  // namespace

void writePetscBinary(MPI_Comm comm, const DistributedTable& t, const fs::path& path, const Wording& wording) {
  const int rank = rankOf(comm);
  const long long mine = static_cast<long long>(t.cells.nonZeros());
  const long long before = countBefore(comm, mine);
  const long long nonZeros = sumAll(comm, mine);
  // Every rank compares the same total, so all of them throw here and none is left waiting in a
  // later exchange.
  if (nonZeros > INT32_MAX)
    throw StopAll(companion::fill(_("{}: the binary format of 32-bit indices holds at most 2147483647 cells, not {}"),
                                  {path.string(), std::to_string(nonZeros)}),
                  companion::exitFailure);
  // Row lengths travel as doubles, the type gatherInOrder is given; a double holds such whole
  // numbers exactly.
  std::vector<double> lengths(static_cast<std::size_t>(t.cells.outerSize()));
  for (std::ptrdiff_t i = 0; i < t.cells.outerSize(); ++i)
    lengths[static_cast<std::size_t>(i)] = static_cast<double>(t.cells.outerIndexPtr()[i + 1] - t.cells.outerIndexPtr()[i]);
  const std::vector<double> allLengths = gatherInOrder(comm, lengths);
  // Rank 0 makes the temporary file and writes the header and the lengths of the rows.
  // Every rank writes into it by name, so it is a named file beside the
  // target (mkstemp), renamed over the target once every rank is done, and
  // removed when any rank fails.
  std::string temp;
  // Holds a pointer because the name is filled in only later. It is declared after temp, so it is
  // destroyed first, while the string still exists. An empty name means no file was made.
  struct RemovedUnlessKept {
    std::string* name;
    bool kept = false;
    ~RemovedUnlessKept() {
      if (!kept && !name->empty()) ::unlink(name->c_str());
    }
  } cleanup{&temp};
  together(comm, [&] {
    if (rank == 0) writeHead(path, t, nonZeros, allLengths, temp);
  }, wording);
  // The other ranks hold an empty string, so they need the length to make room before the
  // characters arrive.
  int length = static_cast<int>(temp.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, comm);
  temp.resize(static_cast<std::size_t>(length));
  MPI_Bcast(temp.data(), length, MPI_CHAR, 0, comm);
  together(comm, [&] { writeCells(temp, path, t, before, nonZeros); }, wording);
  together(comm, [&] {
    if (rank != 0) return;
    if (::rename(temp.c_str(), path.c_str()) != 0) throw writeFailure(path);
    // Set only after the rename succeeded, and on rank 0 alone; the other ranks still call unlink
    // on the old temporary name as they leave.
    cleanup.kept = true;
  }, wording);
}

int runMtx2Petsc(MPI_Comm comm, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool root = rankOf(comm) == 0;
  // Ranks other than 0 print into this stream, so each message appears once without a test at
  // every place that prints.
  std::ostringstream nowhere;
  std::ostream& myOut = root ? out : nowhere;
  std::ostream& myErr = root ? err : nowhere;
  companion::CommandLine cl(args);
  // Above any character value, so it cannot be mistaken for a short option.
  enum { optVersion = 256 };
  static const option longOptions[] = {{"output", required_argument, nullptr, 'o'}, {"force", no_argument, nullptr, 'f'},
                                       {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, optVersion},
                                       {nullptr, 0, nullptr, 0}};
  std::optional<fs::path> output;
  bool force = false;
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "o:fh", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 'o': output = fs::path(optarg); break;
      case 'f': force = true; break;
      case 'h': myOut << _(help); return companion::exitOk;
      case optVersion: return companion::showVersion(myOut, program);
      default: return companion::usageError(myErr, program, _("unknown option or missing value"));
    }
  }
  // getopt_long leaves optind at the first argument that is not an option; exactly one must
  // remain.
  if (cl.argc() - optind != 1)
    return companion::usageError(myErr, program, cl.argc() == optind ? _("no table named") : _("one table at a time"));
  const fs::path table = cl.argv[static_cast<std::size_t>(optind)];
  const fs::path target = output ? *output : companion::withExtension(table, ".petsc");
  try {
    // Rank 0 alone looks at the target, before the table is read, so a refusal costs no long read.
    together(comm, [&] {
      if (!root) return;
      std::error_code ec;
      // Tested whatever --force says, so that option cannot replace the input. The error code
      // keeps a target that does not exist yet from throwing.
      if (fs::equivalent(table, target, ec))
        throw companion::Failure(companion::fill(_("{} is the table read: it is not written over"), {target.string()}));
      if (fs::is_directory(target, ec)) throw companion::Failure(companion::fill(_("{} is a folder"), {target.string()}));
      if (!force && fs::exists(target, ec))
        throw companion::Failure(companion::fill(_("{} exists: it is kept (--force writes over it)"), {target.string()}));
    }, wordFailure);
    DistributedTable t = readDistributed(comm, companion::findIgnoringCase(table), wordFailure);
    writePetscBinary(comm, t, target, wordFailure);
    // TRANSLATORS: the file written, then the rows and the columns of its table.
    myErr << program << ": " << companion::fill(_("{}: {} x {}"), {target.string(), std::to_string(t.rows), std::to_string(t.columns)})
          << "\n";
  } catch (const StopAll& stop) {
    myErr << program << ": " << stop.what() << "\n";
    // The status carried by the failure becomes the exit status, the same path for a failed check,
    // read or write.
    return stop.status();
  }
  return companion::exitOk;
}

}  // namespace meridot::camp
