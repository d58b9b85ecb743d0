// The Matrix Market reading of meridot-ca over any file: a refusal with a
// message, or a sparse table of positive cells holding only the rows and
// columns of the file that hold an entry, whatever sizes the file declares
// (the target runs under libFuzzer's memory limit: a declared size must cost
// nothing). The quick two-pass reader and the careful reader must give the
// same table for every file the quick one takes, and the quick one the same
// table to the last bit whatever the threads and the parts its text is cut into.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>

#include "ca/table.h"
#include "companion_reads.h"

using namespace meridot;

namespace {

bool sameBits(const ca::Table& a, const ca::Table& b) {
  const ca::SparseTable &x = a.sparseCells, &y = b.sparseCells;
  return a.rows == b.rows && a.columns == b.columns && a.rowNumbers == b.rowNumbers &&
         a.columnNumbers == b.columnNumbers && x.nonZeros() == y.nonZeros() &&
         std::equal(x.outerIndexPtr(), x.outerIndexPtr() + x.outerSize() + 1, y.outerIndexPtr()) &&
         std::equal(x.innerIndexPtr(), x.innerIndexPtr() + x.nonZeros(), y.innerIndexPtr()) &&
         (x.nonZeros() == 0 ||
          std::memcmp(x.valuePtr(), y.valuePtr(), static_cast<std::size_t>(x.nonZeros()) * sizeof(double)) == 0);
}

bool sameTables(const ca::Table& a, const ca::Table& b) {
  if (a.rows != b.rows || a.columns != b.columns || a.fileRows != b.fileRows || a.fileColumns != b.fileColumns ||
      a.rowNumbers != b.rowNumbers || a.columnNumbers != b.columnNumbers ||
      a.sparseCells.nonZeros() != b.sparseCells.nonZeros())
    return false;
  for (Eigen::Index i = 0; i < a.sparseCells.outerSize(); ++i) {
    ca::SparseTable::InnerIterator x(a.sparseCells, i), y(b.sparseCells, i);
    for (; x && y; ++x, ++y) {
      // A cell given twice is summed in another order by each reader.
      if (x.col() != y.col() || std::fabs(x.value() - y.value()) > 1e-12 * std::fabs(y.value())) return false;
    }
    if (x || y) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::workFolder();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile("t.mtx", bytes);
  std::optional<ca::Table> read, careful;
  try {
    read = ca::readTable("t.mtx", 1);
    fuzz::checkTable(*read);
    FUZZ_CHECK(read->sparse, "a table of coordinates held whole");
  } catch (const companion::Failure& e) {
    FUZZ_CHECK(std::string_view(e.what()).find("t.mtx") != std::string_view::npos, "a message without the file: %s",
               e.what());
  }
  if (read) {
    // Cut inside every line, shared by three threads.
    ca::Sharing cut;
    cut.threads = 3;
    cut.partBytes = 1 + size % 7;
    FUZZ_CHECK(sameBits(ca::readTable("t.mtx", cut), *read), "another table from the text in parts");
  }
  try {
    careful = ca::readMatrixMarket(bytes, "t.mtx");
    fuzz::checkTable(*careful);
  } catch (const companion::Failure&) {
  }
  FUZZ_CHECK(!read || careful, "the careful reader refuses a file the quick one takes");
  FUZZ_CHECK(!read || sameTables(*read, *careful), "the two readers give different tables");
  if (careful) {
    // What meridot-ca says of the lines left out: ranges within the file, apart.
    for (const ca::NumberRanges& r : {ca::emptyRowsOf(*careful), ca::emptyColumnsOf(*careful)})
      for (std::size_t k = 0; k < r.size(); ++k)
        FUZZ_CHECK(r[k].first <= r[k].second && (k == 0 || r[k - 1].second + 1 < r[k].first), "empty ranges");
  }
  return 0;
}
