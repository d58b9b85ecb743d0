// The Matrix Market reader: the opening of a coordinate file (banner,
// comments, sizes) read once; then the entries, by the quick reader of plain
// files in two passes shared between threads, or, for anything out of the
// ordinary, by the careful one, which names every fault with its place.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <atomic>
#include <cstring>
#include <limits>

#include "ca/matrix_market.h"
#include "ca/reading.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using namespace reading;

namespace {

// The words of the banner line, in small letters: separated by blanks and tabs.
std::vector<std::string> bannerWords(std::string_view line) {
  const std::string banner = lower(withoutLineEnd(std::string(line)));
  std::vector<std::string> parts;
  for (std::size_t p = 0; p < banner.size();) {
    std::size_t q = banner.find_first_of(" \t", p);
    if (q == std::string::npos) q = banner.size();
    if (q > p) parts.push_back(banner.substr(p, q - p));
    p = q + 1;
  }
  return parts;
}

// The banner of a coordinate table of counts: whether the table is symmetric.
bool symmetricByBanner(std::string_view line, const std::string& source) {
  const std::vector<std::string> parts = bannerWords(line);
  if (parts.size() != 5 || parts[0] != "%%matrixmarket" || parts[1] != "matrix")
    throw companion::Failure(
        companion::fill(_("{}: line 1: no Matrix Market banner (%%MatrixMarket matrix coordinate real general)"), {source}));
  if (parts[2] != "coordinate")
    throw companion::Failure(companion::fill(
        _("{}: line 1: a Matrix Market table in {} form; only the coordinate (sparse) form is read"), {source, parts[2]}));
  if (parts[3] != "real" && parts[3] != "integer" && parts[3] != "double")
    throw companion::Failure(companion::fill(
        _("{}: line 1: values of the field {}; a table holds real or integer counts"), {source, parts[3]}));
  const bool symmetric = parts[4] == "symmetric";
  if (parts[4] != "general" && !symmetric)
    throw companion::Failure(companion::fill(
        _("{}: line 1: a {} table; only general and symmetric ones are read"), {source, parts[4]}));
  return symmetric;
}

}  // namespace

std::optional<CoordinateHead> headOfFile(const fs::path& path, std::string& text, bool& whole, const std::string& source) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closed(file, &std::fclose);
  for (std::size_t want = std::size_t{1} << 16;; want *= 4) {
    const std::size_t had = text.size();
    text.resize(want);
    text.resize(had + std::fread(text.data() + had, 1, want - had, file));
    whole = text.size() < want;
    if (whole && std::ferror(file)) {
      whole = false;  // read again whole, which names the fault
      return std::nullopt;
    }
    if (std::optional<CoordinateHead> h = readCoordinateHead(text, whole, source)) return h;
  }
}

std::optional<CoordinateHead> readCoordinateHead(std::string_view text, bool whole, const std::string& source) {
  // Short of the whole file, only whole lines are read: a head cut short asks for more.
  if (!whole) {
    const std::size_t last = text.rfind('\n');
    if (last == std::string_view::npos) return std::nullopt;
    text = text.substr(0, last + 1);
  }
  CoordinateHead h;
  const std::size_t firstEnd = text.find('\n');
  h.symmetric = symmetricByBanner(text.substr(0, firstEnd), source);
  // Comment lines start with '%' right after the banner; blank lines go with them.
  std::size_t pos = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
  long line = 2;
  while (pos < text.size() && (text[pos] == '%' || text[pos] == '\n' || text[pos] == '\r')) {
    const std::size_t e = text.find('\n', pos);
    pos = e == std::string_view::npos ? text.size() : e + 1;
    ++line;
  }
  WordReader words(text.substr(pos), false, line);
  Word w;
  auto count = [&](const char* what) {
    const double v = numberOf(w, source);
    if (!(v >= 0) || v != std::floor(v) || v > 9e15)
      throw companion::Failure(noCountText(place(source, w.line, w.column), w.text, what));
    return static_cast<std::ptrdiff_t>(v);
  };
  std::ptrdiff_t* sizes[] = {&h.rows, &h.columns, &h.entries};
  const char* names[] = {"rows", "columns", "entries"};
  for (int k = 0; k < 3; ++k) {
    if (!words.next(w)) {
      if (!whole) return std::nullopt;
      throw companion::Failure(companion::fill(k == 0 ? _("{}: the file ends before the sizes of the table")
                                                      : _("{}: the file ends in the sizes of the table"),
                                               {source}));
    }
    *sizes[k] = count(names[k]);
  }
  if (h.symmetric && h.rows != h.columns) throw companion::Failure(companion::fill(_("{}: a symmetric table that is not square"), {source}));
  h.afterSizes = pos + words.offset();
  h.line = words.line();
  h.column = words.column();
  if (words.atLineEnd()) {
    const std::size_t end = pos + words.offset();
    if (end < text.size() && text[end] == '\n') {
      h.bodyStart = end + 1;
      h.bodyLine = h.line + 1;
    } else if (end == text.size() && whole) {
      h.bodyStart = end;
      h.bodyLine = h.line + 1;
    }
  }
  return h;
}

namespace {

// Each row and column of the file that holds an entry numbered in the
// table, in the order of the file.
template <typename Triplet>
void numberHeld(std::vector<Triplet>& cells, std::ptrdiff_t& rows, std::ptrdiff_t& columns,
                std::vector<std::ptrdiff_t>& rowNumbers, std::vector<std::ptrdiff_t>& columnNumbers) {
  auto numbersOf = [&](auto side) {
    std::vector<std::ptrdiff_t> numbers;
    numbers.reserve(cells.size());
    for (const Triplet& c : cells) numbers.push_back(side(c));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    numbers.shrink_to_fit();
    return numbers;
  };
  rowNumbers = numbersOf([](const Triplet& c) { return c.row(); });
  columnNumbers = numbersOf([](const Triplet& c) { return c.col(); });
  auto positionOf = [](const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t n) {
    return std::lower_bound(numbers.begin(), numbers.end(), n) - numbers.begin();
  };
  for (Triplet& c : cells) c = Triplet(positionOf(rowNumbers, c.row()), positionOf(columnNumbers, c.col()), c.value());
  // Every line held: numbered as in the file, no list needed.
  auto held = [](std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t& size) {
    const auto count = static_cast<std::ptrdiff_t>(numbers.size());
    if (count == size) numbers.clear();
    size = count;
  };
  held(rowNumbers, rows);
  held(columnNumbers, columns);
}

using Triplet = TableCell;

// The entries after the sizes, word by word, each fault named.
std::vector<Triplet> carefulEntries(std::string_view text, const CoordinateHead& h, const std::string& source) {
  WordReader words(text.substr(h.afterSizes), false, h.line, h.column);
  auto where = [&](const Word& w) { return place(source, w.line, w.column); };
  auto count = [&](const Word& w, const char* what) {
    const double v = numberOf(w, source);
    if (!(v >= 0) || v != std::floor(v) || v > 9e15)
      throw companion::Failure(noCountText(where(w), w.text, what));
    return static_cast<std::ptrdiff_t>(v);
  };
  std::vector<Triplet> cells;
  // An entry takes six bytes at least ("1 1 1" and its line end).
  cells.reserve(static_cast<std::size_t>(std::min<std::ptrdiff_t>(h.entries, static_cast<std::ptrdiff_t>(text.size() / 6) + 1)) *
                (h.symmetric ? 2 : 1));
  for (std::ptrdiff_t k = 0; k < h.entries; ++k) {
    Word wi, wj, wv;
    if (!words.next(wi) || !words.next(wj) || !words.next(wv))
      throw companion::Failure(companion::fill(_("{}: the file ends after {} of its {} entries"),
                                               {source, std::to_string(k), std::to_string(h.entries)}));
    if (wj.line != wi.line || wv.line != wi.line)
      throw companion::Failure(companion::fill(_("{}: an entry is a row, a column and a value on one line"), {where(wi)}));
    const std::ptrdiff_t i = count(wi, "rows"), j = count(wj, "columns");
    if (i < 1 || i > h.rows || j < 1 || j > h.columns)
      throw companion::Failure(companion::fill(_("{}: the entry ({}, {}) is outside the table of {} x {}"),
                                               {where(wi), std::to_string(i), std::to_string(j), std::to_string(h.rows),
                                                std::to_string(h.columns)}));
    const double v = numberOf(wv, source);
    checkCellAt(v, [&] { return where(wv); });
    if (!words.atLineEnd()) {
      Word extra;
      words.next(extra);
      throw companion::Failure(companion::fill(_("{}: more than a row, a column and a value on the line"), {where(extra)}));
    }
    if (v == 0) continue;
    cells.emplace_back(i - 1, j - 1, v);
    if (h.symmetric && i != j) cells.emplace_back(j - 1, i - 1, v);
  }
  if (Word w; words.next(w))
    throw companion::Failure(
        companion::fill(_("{}: more entries than the {} announced"), {where(w), std::to_string(h.entries)}));
  return cells;
}

}  // namespace

void readCoordinateBody(std::string_view text, const CoordinateHead& h, const std::string& source, Table& t) {
  t = Table();
  t.source = source;
  t.sparse = true;
  t.rows = h.rows;
  t.columns = h.columns;
  std::vector<Triplet> cells = carefulEntries(text, h, source);
  setSparseCells(t, cells);
}

void setSparseCells(Table& t, std::vector<TableCell>& cells) {
  t.sparse = true;
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  numberHeld(cells, t.rows, t.columns, t.rowNumbers, t.columnNumbers);
  if (t.rows > std::numeric_limits<int>::max() || t.columns > std::numeric_limits<int>::max())
    throw companion::Failure(companion::fill(_("{}: more than 2147483647 rows or columns hold entries"), {t.source}));
  t.sparseCells.resize(t.rows, t.columns);
  t.sparseCells.setFromTriplets(cells.begin(), cells.end());  // duplicates are summed
  t.sparseCells.makeCompressed();
}

namespace {

// A file read in blocks of an eighth of it, from 8 MB to 64 MB: what a block
// holds while it is read (its text, and the cells of its parts) stays small
// beside the table.
Sharing blocksFor(std::uintmax_t bytes, Sharing sharing) {
  if (sharing.blockBytes == 0)
    sharing.blockBytes = static_cast<std::size_t>(std::clamp<std::uintmax_t>(bytes / 8, std::uintmax_t{8} << 20, std::uintmax_t{64} << 20));
  return sharing;
}

}  // namespace

void readMatrixMarketFile(const fs::path& path, const std::string& source, const Sharing& sharing, Table& t) {
  std::string text;
  bool whole = false;
  std::error_code ec;
  std::optional<CoordinateHead> head;
  if (fs::is_regular_file(path, ec)) head = headOfFile(path, text, whole, source);
  if (head && head->bodyStart != std::string_view::npos) {
    const std::uintmax_t bytes = whole ? text.size() : fs::file_size(path, ec);
    if (!ec && bytes >= head->bodyStart) {
      WorkerPool pool(threadsForText(bytes, sharing));
      std::unique_ptr<LineBlocks> body;
      if (whole) body = std::make_unique<TextBlocks>(std::string_view(text).substr(head->bodyStart), pool, sharing);
      else body = std::make_unique<FileBlocks>(path, head->bodyStart, pool, blocksFor(bytes, sharing));
      if (readPlainCoordinates(*body, bytes - head->bodyStart, *head, pool, source, t)) return;
    }
  }
  if (!whole) text = companion::readWholeFile(path);
  if (!head) head = readCoordinateHead(text, true, source);
  readCoordinateBody(text, *head, source, t);
}

Table readMatrixMarket(std::string_view bytes, const std::string& source) {
  Table t;
  readCoordinateBody(bytes, *readCoordinateHead(bytes, true, source), source, t);
  return t;
}

}  // namespace meridot::ca
