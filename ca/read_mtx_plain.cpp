// The quick reader of plain coordinate tables: one entry a line, plain
// numbers, read in two passes shared between threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "ca/matrix_market.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using namespace reading;

namespace {

#define MERIDOT_INLINE inline __attribute__((always_inline))

MERIDOT_INLINE bool blank(char c) { return c == ' ' || c == '\t'; }
MERIDOT_INLINE bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

MERIDOT_INLINE const char* skipBlanks(const char* p, const char* end) {
  while (p < end && blank(*p)) ++p;
  return p;
}

// A whole number of digits alone, at most nine of them, then a blank: past
// the blank, or nullptr.
MERIDOT_INLINE const char* plainIndex(const char* p, const char* end, int& v) {
  const char* start = p;
  unsigned n = 0;
  while (p < end && digit(*p)) n = n * 10 + static_cast<unsigned>(*p++ - '0');
  if (p == start || p - start > 9 || p == end || !blank(*p)) return nullptr;
  v = static_cast<int>(n);
  return p + 1;
}

// What a pass takes of an entry.
enum class Taken { Row, RowAndColumn, Everything };

MERIDOT_INLINE const char* pastLineEnd(const char* p, const char* end) {
  const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  return e ? e + 1 : end;
}

// The value of an entry and what ends its line (blanks, CR): past the line
// end, or nullptr. A count (digits alone) is read as it is scanned.
MERIDOT_INLINE const char* plainValue(const char* p, const char* end, double& v) {
  const char* first = p;
  std::uint64_t whole = 0;
  while (p < end && digit(*p)) whole = whole * 10 + static_cast<std::uint64_t>(*p++ - '0');
  if (p > first && p - first <= 15 && (p == end || *p == '\n' || *p == '\r' || blank(*p))) {
    v = static_cast<double>(whole);
  } else {
    while (p < end && !blank(*p) && *p != '\r' && *p != '\n') ++p;
    if (!plainNumber(first, p, v)) return nullptr;
  }
  while (p < end && (blank(*p) || *p == '\r')) ++p;
  if (p == end) return p;
  return *p == '\n' ? p + 1 : nullptr;
}

// One entry "i j value" of a line in the plainest form, moving p past its line end.
MERIDOT_INLINE bool plainEntry(const char*& p, const char* end, int& i, int& j, double& v, Taken taken) {
  const char* q = plainIndex(skipBlanks(p, end), end, i);
  if (!q) return false;
  if (taken == Taken::Row) {
    p = pastLineEnd(q, end);
    return true;
  }
  if (!(q = plainIndex(skipBlanks(q, end), end, j))) return false;
  if (taken == Taken::RowAndColumn) {
    p = pastLineEnd(q, end);
    return true;
  }
  if (!(q = plainValue(skipBlanks(q, end), end, v))) return false;
  p = q;
  return true;
}

// The table's compressed rows without the rows and the columns that hold no
// entry, moved in place: nothing is allocated for the lines left out.
void holdLinesWithEntries(Table& t) {
  SparseTable& m = t.sparseCells;
  const int* outer = m.outerIndexPtr();
  int* inner = m.innerIndexPtr();
  std::vector<char> held(static_cast<std::size_t>(t.columns), 0);
  std::ptrdiff_t rowsHeld = 0;
  for (std::ptrdiff_t i = 0; i < t.rows; ++i) {
    if (outer[i + 1] > outer[i]) ++rowsHeld;
    for (int c = outer[i]; c < outer[i + 1]; ++c) held[static_cast<std::size_t>(inner[c])] = 1;
  }
  const auto columnsHeld = static_cast<std::ptrdiff_t>(std::count(held.begin(), held.end(), 1));
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  if (rowsHeld == t.rows && columnsHeld == t.columns) return;
  if (columnsHeld < t.columns) {
    std::vector<int> position(static_cast<std::size_t>(t.columns), -1);
    for (std::ptrdiff_t j = 0; j < t.columns; ++j)
      if (held[static_cast<std::size_t>(j)]) {
        position[static_cast<std::size_t>(j)] = static_cast<int>(t.columnNumbers.size());
        t.columnNumbers.push_back(j);
      }
    for (int c = 0; c < outer[t.rows]; ++c) inner[c] = position[static_cast<std::size_t>(inner[c])];
  }
  if (rowsHeld < t.rows) {
    int* start = m.outerIndexPtr();
    std::ptrdiff_t k = 0;
    for (std::ptrdiff_t i = 0; i < t.rows; ++i)
      if (start[i + 1] > start[i]) {
        t.rowNumbers.push_back(i);
        start[++k] = start[i + 1];
      }
  }
  m.conservativeResize(rowsHeld, columnsHeld);
  m.makeCompressed();
  t.rows = rowsHeld;
  t.columns = columnsHeld;
}

int atomicAdd(int& n) { return std::atomic_ref<int>(n).fetch_add(1, std::memory_order_relaxed); }

// The first pass: the cells of each row (count[i] for the 1-based row i,
// a symmetric table's mirrored cells included); false when the body is not
// plain or does not hold the entries announced.
bool countRows(LineBlocks& body, const CoordinateHead& h, std::vector<int>& count) {
  const int rows = static_cast<int>(h.rows), columns = static_cast<int>(h.columns);
  std::atomic<long long> lines{0};
  const Taken taken = h.symmetric ? Taken::RowAndColumn : Taken::Row;
  return body.each([](std::size_t) {},
                   [&](std::size_t, const char* p, const char* end) {
                     long long seen = 0;
                     while (p < end) {
                       int i = 0, j = 0;
                       double v = 0;
                       if (!plainEntry(p, end, i, j, v, taken) || i < 1 || i > rows) return false;
                       atomicAdd(count[static_cast<std::size_t>(i)]);
                       if (h.symmetric) {
                         if (j < 1 || j > columns) return false;
                         if (j != i) atomicAdd(count[static_cast<std::size_t>(j)]);
                       }
                       ++seen;
                     }
                     lines += seen;
                     return true;
                   }) &&
         lines == h.entries;
}

// The second pass: each cell in the share of its row, in no order (next[i]:
// where the next cell of the 0-based row i goes).
bool placeCells(LineBlocks& body, const CoordinateHead& h, const int* outer, int* inner, double* value,
                std::vector<int>& next) {
  const int rows = static_cast<int>(h.rows), columns = static_cast<int>(h.columns);
  // The rows in groups of consecutive rows, at most 256: the cells of a group
  // are held until a few have come, then put in place together, in a share
  // of the table small enough to stay in the caches.
  int shift = 0;
  while ((rows - 1) >> shift >= 256) ++shift;
  const int groups = ((rows - 1) >> shift) + 1;
  struct Cell {
    int i, j;
    double v;
  };
  constexpr int held = 32;
  auto put = [&](const Cell& c) {
    const int at = atomicAdd(next[static_cast<std::size_t>(c.i) - 1]);
    if (at >= outer[c.i]) return false;  // the file changed between the passes
    inner[at] = c.j - 1;
    value[at] = c.v;
    return true;
  };
  return body.each([](std::size_t) {}, [&](std::size_t, const char* p, const char* end) {
    std::vector<Cell> cells(static_cast<std::size_t>(groups * held));
    std::vector<int> count(static_cast<std::size_t>(groups), 0);
    auto putGroup = [&](int g) {
      const Cell* first = cells.data() + static_cast<std::ptrdiff_t>(g) * held;
      const bool ok = std::all_of(first, first + count[static_cast<std::size_t>(g)], put);
      count[static_cast<std::size_t>(g)] = 0;
      return ok;
    };
    auto hold = [&](int i, int j, double v) {
      const int g = (i - 1) >> shift;
      int& n = count[static_cast<std::size_t>(g)];
      cells[static_cast<std::size_t>(g * held + n)] = Cell{i, j, v};
      return ++n < held || putGroup(g);
    };
    while (p < end) {
      int i = 0, j = 0;
      double v = 0;
      if (!plainEntry(p, end, i, j, v, Taken::Everything) || i < 1 || i > rows || j < 1 || j > columns) return false;
      if (v == 0) continue;
      if (!hold(i, j, v) || (h.symmetric && i != j && !hold(j, i, v))) return false;
    }
    for (int g = 0; g < groups; ++g)
      if (!putGroup(g)) return false;
    return true;
  });
}

// Each row in the order of its columns, a column given twice summed (in the
// order of the values, whatever the order they were placed in), the rows
// then closed up.
void orderRows(SparseTable& m, const std::vector<int>& next, WorkerPool& pool) {
  const int rows = static_cast<int>(m.rows());
  int* outer = m.outerIndexPtr();
  int* inner = m.innerIndexPtr();
  double* value = m.valuePtr();
  std::vector<int> kept(static_cast<std::size_t>(rows), 0);
  const int shares = pool.size();
  pool.run(shares, [&](int share) {
    std::vector<std::pair<int, double>> cells;
    for (int i = static_cast<int>(static_cast<long long>(rows) * share / shares);
         i < static_cast<int>(static_cast<long long>(rows) * (share + 1) / shares); ++i) {
      const int first = outer[i], last = next[static_cast<std::size_t>(i)];
      bool ordered = true;
      for (int c = first + 1; c < last && ordered; ++c) ordered = inner[c - 1] < inner[c];
      kept[static_cast<std::size_t>(i)] = last - first;
      if (ordered) continue;
      cells.clear();
      for (int c = first; c < last; ++c) cells.emplace_back(inner[c], value[c]);
      std::sort(cells.begin(), cells.end());
      int to = first;
      for (const auto& [column, v] : cells) {
        if (to > first && inner[to - 1] == column) {
          value[to - 1] += v;
        } else {
          inner[to] = column;
          value[to++] = v;
        }
      }
      kept[static_cast<std::size_t>(i)] = to - first;
    }
  });
  int to = 0;
  for (int i = 0; i < rows; ++i) {
    const int first = outer[i], n = kept[static_cast<std::size_t>(i)];
    if (to != first) {
      std::memmove(inner + to, inner + first, static_cast<std::size_t>(n) * sizeof(int));
      std::memmove(value + to, value + first, static_cast<std::size_t>(n) * sizeof(double));
    }
    outer[i] = to;
    to += n;
  }
  outer[rows] = to;
  m.data().resize(to);
}

// The cells a part of the body gives when its rows come in order: their
// columns and values, the cells of each row, and the lines read.
struct OrderedPart {
  std::vector<int> columns;
  std::vector<double> values;
  std::vector<std::pair<int, int>> rows;  // (1-based row, its cells), rows ascending
  long long lines = 0;
};

bool readOrderedPart(const char* p, const char* end, const CoordinateHead& h, OrderedPart& part) {
  const int rows = static_cast<int>(h.rows), columns = static_cast<int>(h.columns);
  // Emptied, not given back: the next block reuses the room.
  part.columns.clear();
  part.values.clear();
  part.rows.clear();
  part.lines = 0;
  while (p < end) {
    int i = 0, j = 0;
    double v = 0;
    if (!plainEntry(p, end, i, j, v, Taken::Everything) || i < 1 || i > rows || j < 1 || j > columns) return false;
    ++part.lines;
    if (v == 0) continue;
    if (part.rows.empty() || part.rows.back().first != i) {
      if (!part.rows.empty() && part.rows.back().first > i) return false;  // rows out of order
      part.rows.emplace_back(i, 0);
    }
    ++part.rows.back().second;
    part.columns.push_back(j - 1);
    part.values.push_back(v);
  }
  return true;
}

// One pass over a general body whose rows come in order, as most writers
// write them: each part's cells read, then copied in place in the order of
// the parts, which have `room` for their cells. False for anything else
// (rows out of order, more cells than room): the two passes then read it.
bool readOrderedRows(LineBlocks& body, const CoordinateHead& h, long long room, WorkerPool& pool, SparseTable& m,
                     std::vector<int>& next) {
  const int rows = static_cast<int>(h.rows);
  int* outer = m.outerIndexPtr();
  std::fill(outer, outer + rows + 1, 0);
  std::vector<OrderedPart> parts;
  std::size_t used = 0;  // the parts of the block under way
  long long filled = 0, lines = 0;
  int lastRow = 0;
  // The parts of a block put in place once the next block starts, and at the end.
  auto putInPlace = [&]() {
    std::vector<long long> at(used, 0);
    for (std::size_t k = 0; k < used; ++k) {
      const OrderedPart& part = parts[k];
      if (!part.rows.empty() && part.rows.front().first < lastRow) return false;
      at[k] = filled;
      filled += static_cast<long long>(part.columns.size());
      lines += part.lines;
      if (filled > room) return false;
      for (const auto& [i, cells] : part.rows) outer[i] += cells;
      if (!part.rows.empty()) lastRow = part.rows.back().first;
    }
    runParts(pool, used, [&](int k) {
      const OrderedPart& part = parts[static_cast<std::size_t>(k)];
      std::copy(part.columns.begin(), part.columns.end(), m.innerIndexPtr() + at[static_cast<std::size_t>(k)]);
      std::copy(part.values.begin(), part.values.end(), m.valuePtr() + at[static_cast<std::size_t>(k)]);
    });
    used = 0;
    return true;
  };
  bool ordered = true;
  const bool read = body.each(
      [&](std::size_t count) {
        if (ordered) ordered = putInPlace();
        if (parts.size() < count) parts.resize(count);
        used = count;
      },
      [&](std::size_t k, const char* p, const char* end) { return ordered && readOrderedPart(p, end, h, parts[k]); });
  if (!read || !ordered || !putInPlace() || lines != h.entries) return false;
  // outer[i] holds the cells of the 1-based row i: their starts, summed up.
  for (int i = 0; i < rows; ++i) outer[i + 1] += outer[i];
  next.assign(outer + 1, outer + rows + 1);
  return true;
}

}  // namespace

bool readPlainCoordinates(LineBlocks& body, std::uint64_t bodyBytes, const CoordinateHead& h, WorkerPool& pool,
                          const std::string& source, Table& t) {
  // A line for each row and column of the declared sizes is held below:
  // sizes out of proportion with the file go to the careful reader, which
  // holds only the lines with entries.
  constexpr std::ptrdiff_t most = 999999999;  // nine digits, as plainIndex reads them
  if (h.bodyStart == std::string_view::npos || h.rows > most || h.columns > most || h.entries > most ||
      static_cast<std::uint64_t>(h.rows + h.columns) > bodyBytes / 4)
    return false;
  t = Table();
  t.source = source;
  t.sparse = true;
  t.rows = h.rows;
  t.columns = h.columns;
  SparseTable& m = t.sparseCells;
  m.resize(t.rows, t.columns);
  std::vector<int> next;
  bool read = false;
  if (!h.symmetric) {
    // Room for the entries announced, or for those the body can hold (six
    // bytes at least each, "1 1 1" and its line end), whichever is fewer.
    const auto room = static_cast<long long>(std::min<std::uint64_t>(static_cast<std::uint64_t>(h.entries), bodyBytes / 6 + 1));
    m.resizeNonZeros(static_cast<Eigen::Index>(room));
    read = readOrderedRows(body, h, room, pool, m, next);
  }
  if (!read) {
    // Two passes: the cells of each row counted, then put in their row's share.
    std::vector<int> count(static_cast<std::size_t>(h.rows) + 1, 0);
    if (!countRows(body, h, count)) return false;
    long long cells = 0;
    for (int c : count) cells += c;
    if (cells > std::numeric_limits<int>::max()) return false;
    m.resizeNonZeros(static_cast<Eigen::Index>(cells));
    int* outer = m.outerIndexPtr();
    outer[0] = 0;
    for (std::ptrdiff_t i = 0; i < t.rows; ++i) outer[i + 1] = outer[i] + count[static_cast<std::size_t>(i) + 1];
    std::vector<int>().swap(count);
    next.assign(outer, outer + t.rows);
    if (!placeCells(body, h, outer, m.innerIndexPtr(), m.valuePtr(), next)) return false;
  }
  orderRows(m, next, pool);
  holdLinesWithEntries(t);
  return true;
}

namespace {

// The opening in its plainest form: a general table, sizes of nine digits at
// most, the entries from the line after theirs.
std::optional<PlainCoordinateHeader> plainOf(const std::optional<CoordinateHead>& h) {
  constexpr std::ptrdiff_t most = 999999999;
  if (!h || h->symmetric || h->bodyStart == std::string_view::npos || h->rows > most || h->columns > most ||
      h->entries > most)
    return std::nullopt;
  PlainCoordinateHeader plain;
  plain.rows = static_cast<int>(h->rows);
  plain.columns = static_cast<int>(h->columns);
  plain.entries = static_cast<int>(h->entries);
  plain.bodyStart = h->bodyStart;
  return plain;
}

}  // namespace

std::optional<PlainCoordinateHeader> plainCoordinateHeader(const fs::path& path) {
  std::string text;
  bool whole = false;
  try {
    return plainOf(headOfFile(path, text, whole, path.string()));
  } catch (const companion::Failure&) {
    return std::nullopt;
  }
}

std::optional<PlainCoordinateHeader> plainCoordinateHeaderOf(std::string_view text) {
  try {
    return plainOf(readCoordinateHead(text, false, ""));
  } catch (const companion::Failure&) {
    return std::nullopt;
  }
}

bool plainCoordinateEntry(const char*& p, const char* end, int& i, int& j, double& v) {
  return plainEntry(p, end, i, j, v, Taken::Everything);
}

}  // namespace meridot::ca
