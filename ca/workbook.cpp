/*
 * Writes the analysis's results through libxlsxwriter, then reads the finished archive back and
 * rewrites it so that every number cell holds its exact double. writeWorkbook opens the book and
 * has one function after another fill its sheets through Sheet, which also records each finite
 * figure it writes in its own list in Book. Once the workbook is closed, withShortestNumbers pairs
 * those lists with the archive's sheets by position and the figures with the cells by order.
 * Sheets must therefore be made, and number cells written, through Sheet alone, or the pairing
 * fails and the workbook is refused.
 */
#include "ca/workbook.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ca/output.h"
#include "ca/core/parallel.h"
#include "ca/output_parts.h"
#include "ca/text_blocks.h"
#include "common/newfile.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// What a sheet of a workbook holds at most.
constexpr Index sheetRows = 1048576, sheetColumns = 16384;

// The pattern ("--xlsx: ...") filled.
[[noreturn]] void refuse(const char* pattern, std::initializer_list<std::string> args = {}) {
  throw companion::Failure(companion::fill(pattern, args));
}

// Turns a libxlsxwriter error into a Failure that names the sheet. An overlong string has its own
// message because it comes from the user's names; other errors carry the library's text.
void check(lxw_error e, const char* sheet) {
  if (e == LXW_NO_ERROR) return;
  if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
    refuse(_("--xlsx: a name of the sheet {} is longer than the 32,767 characters a cell holds"), {sheet});
  refuse(_("--xlsx: the sheet {} cannot be written ({})"), {sheet, lxw_strerror(e)});
}

// The workbook being made, and the figures of each of its sheets in the order
// they were written.
struct Book {
  // Borrowed: the unique_ptr in writeWorkbook owns the workbook until it is closed.
  lxw_workbook* book = nullptr;
  // A deque, because each Sheet keeps a reference to its own list and emplace_back on a deque
  // leaves such references valid. A vector could move the lists when the next sheet is added.
  std::deque<std::vector<double>> numbers;
};

// One sheet, written a row at a time from the top (as libxlsxwriter's
// constant-memory mode wants it).
class Sheet {
 public:
  // The name is kept as a pointer, so it must outlive the Sheet; the callers pass literals. Rows
  // counts the points only, not the line of headings.
  Sheet(Book& book, const char* name, const std::vector<std::string>& headings, Index rows)
      : name_(name), numbers_(book.numbers.emplace_back()) {
    // The headings take one row: 1,048,575 rows of figures pass and 1,048,576 are refused.
    if (rows + 1 > sheetRows)
      refuse(_("--xlsx: the sheet {} would have {} rows, more than the {} a sheet holds below its headings; nothing is "
               "written (--csv and --json take any size)"),
             {name, std::to_string(rows), std::to_string(sheetRows - 1)});
    if (static_cast<Index>(headings.size()) > sheetColumns)
      refuse(_("--xlsx: the sheet {} would have {} columns, more than the {} a sheet holds (fewer --dims)"),
             {name, std::to_string(headings.size()), std::to_string(sheetColumns)});
    sheet_ = workbook_add_worksheet(book.book, name);
    if (!sheet_) refuse(_("--xlsx: the sheet {} cannot be made"), {name});
    // The headings fill row 0, where the cursor stays until next() is called, so each row of
    // figures must start with next().
    for (const std::string& h : headings) text(h);
  }
  // Only ever moves down: in constant-memory mode a row that has been left can no longer be
  // written.
  void next() {
    ++row_;
    column_ = 0;
  }
  // A NaN or an infinity writes no cell and joins no list, yet the column still advances, so later
  // figures stay under their headings. The row 1, NaN, 3 fills the first and third columns and
  // records two figures, matching the two cells in the XML.
  void number(double v) {
    // An empty cell for a figure not known: a workbook holds no NaN.
    if (std::isfinite(v)) {
      check(worksheet_write_number(sheet_, row_, column_, v, nullptr), name_);
      numbers_.push_back(v);
    }
    ++column_;
  }
  // Written as a string cell, so a name that begins with "=" stays text. It adds nothing to the
  // figures, which pair with number cells only.
  void text(const std::string& s) {
    check(worksheet_write_string(sheet_, row_, column_, s.c_str(), nullptr), name_);
    ++column_;
  }
  void numbers(const MatrixXd& m, Index i) {
    for (Index f = 0; f < m.cols(); ++f) number(m(i, f));
  }

 private:
  lxw_worksheet* sheet_ = nullptr;
  const char* name_;
  std::vector<double>& numbers_;
  lxw_row_t row_ = 0;
  lxw_col_t column_ = 0;
};

// Groups the factor columns by quantity: with k = 2, {"coord", "cos2"} gives coord_F1, coord_F2,
// cos2_F1, cos2_F2. This is the order in which the sheets write whole matrix rows, so the lists
// here and the calls to numbers() must change together.
std::vector<std::string> headings(std::initializer_list<const char*> first, std::initializer_list<const char*> perFactor,
                                  int k, std::initializer_list<const char*> last = {}) {
  std::vector<std::string> h(first.begin(), first.end());
  for (const char* q : perFactor)
    for (int f = 1; f <= k; ++f) h.push_back(std::string(q) + "_F" + std::to_string(f));
  h.insert(h.end(), last.begin(), last.end());
  return h;
}

void eigenvaluesSheet(Book& book, const Result& r) {
  // After a full decomposition all the eigenvalues are listed, otherwise only those of
  // r.eigenvalues.
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  Sheet s(book, "eigenvalues", {"factor", "eigenvalue", "singular_value", "percent", "cumulative_percent"},
          shown.size());
  double running = 0;
  for (Index f = 0; f < shown.size(); ++f) {
    // Held at 100, since rounding in the added percentages can carry the sum slightly past it.
    running = std::min(100.0, running + percentOf(r, shown[f]));
    s.next();
    s.number(static_cast<double>(f + 1));
    s.number(shown[f]);
    s.number(std::sqrt(shown[f]));
    s.number(percentOf(r, shown[f]));
    s.number(running);
  }
}

using NameOf = std::function<std::string(Index)>;

// The next row of a sheet of points, with the point's number in the file and its name.
void startPoint(Sheet& s, Index point, const NameOf& nameOf, const std::vector<Index>& numbers) {
  s.next();
  // The number comes as text and is parsed back, so that the cell is numeric and the figure is
  // recorded like the others.
  s.number(std::stod(fileNumberText(numbers, point)));
  s.text(nameOf(point));
}

void pointsSheet(Book& book, const char* name, const Result& r, const Points& p, const NameOf& nameOf,
                 const std::vector<Index>& numbers) {
  Sheet s(book, name,
          headings({"index", "name", "mass", "dist2", "inertia", "quality"}, {"coord", "std", "ctr", "cos2"},
                   factorCount(r)),
          static_cast<Index>(p.index.size()));
  for (std::size_t n = 0; n < p.index.size(); ++n) {
    // Two indices are at work: i is the place in the results' vectors and matrices, p.index[n] the
    // point in the table. If p.index is {0, 2}, the second row takes mass[1] but the name and
    // number of point 2.
    const Index i = static_cast<Index>(n);
    startPoint(s, p.index[n], nameOf, numbers);
    // The order of these two lists must follow the headings above, as nothing else ties a figure
    // to its column.
    for (const VectorXd* v : {&p.mass, &p.dist2, &p.inertia, &p.quality}) s.number((*v)[i]);
    for (const MatrixXd* m : {&p.principal, &p.standard, &p.contribution, &p.cos2}) s.numbers(*m, i);
  }
}

void supplementarySheet(Book& book, const char* name, const Result& r, const SupplementaryPoints& p,
                        const NameOf& nameOf, const std::vector<Index>& numbers) {
  Sheet s(book, name, headings({"index", "name", "dist2", "quality"}, {"coord", "cos2"}, factorCount(r), {"outside"}),
          static_cast<Index>(p.index.size()));
  for (std::size_t n = 0; n < p.index.size(); ++n) {
    const Index i = static_cast<Index>(n);
    startPoint(s, p.index[n], nameOf, numbers);
    s.number(p.dist2[i]);
    s.number(p.quality[i]);
    s.numbers(p.principal, i);
    s.numbers(p.cos2, i);
    // Goes under the last heading, "outside", after the factor columns.
    s.number(p.outside[i]);
  }
}

void clustersSheets(Book& book, const Clusters& c) {
  Sheet points(book, "clusters", {"point", "name", "cluster", "cluster_before_consolidation", "distance_to_centre"},
               static_cast<Index>(c.points.size()));
  for (std::size_t k = 0; k < c.points.size(); ++k) {
    points.next();
    // Points and clusters count from 0 in memory and from 1 in the sheet.
    points.number(static_cast<double>(c.points[k] + 1));
    points.text(c.names[k]);
    points.number(c.consolidated.cluster[k] + 1);
    points.number(c.cut.cluster[k] + 1);
    points.number(c.distance[k]);
  }
  // Summed over the clusters beforehand, because the Sheet checks its number of rows when it is
  // made.
  Index characteristics = 0;
  for (const auto& ch : c.characteristic) characteristics += static_cast<Index>(ch.size());
  Sheet described(book, "cluster descriptions",
                  {"cluster", "point", "name", "cluster_percent", "table_percent", "category_percent", "cluster_count",
                   "total_count", "p_value", "v_test"},
                  characteristics);
  for (int k = 0; k < c.count; ++k)
    for (const Characteristic& col : c.characteristic[static_cast<std::size_t>(k)]) {
      described.next();
      described.number(k + 1);
      described.number(static_cast<double>(col.index));
      described.text(col.name);
      for (double v : {col.clusterPercent, col.tablePercent, col.categoryPercent, col.clusterCount, col.totalCount,
                       col.pValue, col.vTest})
        described.number(v);
    }
}

// A workbook left unfinished is dropped, nothing written.
struct DropBook {
  // Frees the workbook without assembling the file, unlike workbook_close, so it serves when a
  // sheet throws halfway.
  void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};

// ---- the figures to the last bit ----
//
// libxlsxwriter writes a number with 16 significant digits ("%.16G"), which
// does not always read back as the same double. Its archive is read back and
// written again, each sheet's number cells (every <v> of a sheet written in
// constant-memory mode, where the names are inline text) given the shortest
// text that reads back as the very double written, checked against the text
// libxlsxwriter gave it; the sheets are done each by a thread of its own. The
// other entries are copied as they are.

std::uint32_t le32(const std::string& z, std::size_t at) {
  // The bounds are checked on every read, so a truncated archive ends in an exception that
  // withShortestNumbers turns into a refusal. Bytes pass through unsigned char, or one of 0x80 and
  // above would extend its sign over the higher bits. The bytes 50 4b 03 04 give 0x04034b50.
  if (at + 4 > z.size()) throw std::out_of_range("zip");
  return static_cast<std::uint32_t>(static_cast<unsigned char>(z[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(z[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(z[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(z[at + 3])) << 24;
}
std::uint16_t le16(const std::string& z, std::size_t at) {
  if (at + 2 > z.size()) throw std::out_of_range("zip");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8);
}
// Does not check the place, unlike the readers: four bytes must already exist from `at` on. The
// string is overwritten, never lengthened.
void put32(std::string& z, std::size_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) z[at + static_cast<std::size_t>(b)] = static_cast<char>(v >> (8 * b));
}
void put16(std::string& z, std::size_t at, std::uint16_t v) {
  z[at] = static_cast<char>(v);
  z[at + 1] = static_cast<char>(v >> 8);
}

std::string inflated(const std::string& data, std::size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  // Negative window bits mean a raw deflate stream without zlib's header and trailer, as ZIP
  // entries hold it; deflated() does the same.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflate");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // The buffer has exactly the size the directory states, so one call must both reach the end of
  // the stream and fill it. Anything else means that the data and the directory disagree.
  if (r != Z_STREAM_END || z.total_out != size) throw std::runtime_error("inflate");
  return out;
}

std::string deflated(const std::string& text) {
  z_stream z{};
  // The fastest compression: the sheets are mostly figures, which compress little better slower.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  // deflateBound gives the largest size the result can take, so a single deflate call with
  // Z_FINISH is enough; the string is then cut to what was written.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// The sheet's XML with each number cell's text the shortest for its double.
std::string shortestNumbersIn(const std::string& xml, const std::vector<double>& numbers) {
  std::string out;
  // Some room to grow: a shortest text can need 17 digits where libxlsxwriter wrote 16 or fewer.
  out.reserve(xml.size() + xml.size() / 8);
  // `at` is where the XML not yet copied begins, n the next figure to place.
  std::size_t at = 0, n = 0;
  for (std::size_t v; (v = xml.find("<v>", at)) != std::string::npos;) {
    const std::size_t end = xml.find("</v>", v);
    if (end == std::string::npos || n >= numbers.size()) throw std::runtime_error("cells");
    // The cell's 16 digits are those of the figure: the cells and the figures go together.
    double sixteen = 0;
    const auto read = std::from_chars(xml.data() + v + 3, xml.data() + end, sixteen);
    // Rounding to 16 digits moves a figure by about 5e-16 of its size at most, so a larger gap
    // means that cell and figure do not belong together. For 0.1 + 0.2 the cell reads 0.3, which
    // is within the tolerance, and becomes 0.30000000000000004. A zero must match exactly, and the
    // negated comparison also refuses a NaN.
    if (read.ptr != xml.data() + end || !(std::abs(sixteen - numbers[n]) <= 1e-15 * std::abs(numbers[n])))
      throw std::runtime_error("cells");
    // Copies up to and including "<v>"; the old digits are skipped by moving `at` to "</v>", which
    // the next copy takes along.
    out.append(xml, at, v + 3 - at);
    appendNumber(out, numbers[n++]);
    at = end;
  }
  // Figures left over mean that a cell is missing, so the pairs already made cannot be relied on.
  if (n != numbers.size()) throw std::runtime_error("cells");
  out.append(xml, at, std::string::npos);
  return out;
}

std::string withShortestNumbers(const std::string& zip, const std::deque<std::vector<double>>& sheets,
                                const std::string& shownName, int threads) {
  try {
    // The archive is read from its end: the end record takes at least 22 bytes and may be followed
    // by a comment, so its signature is sought backwards from the last place it could start.
    std::size_t eocd = zip.size() >= 22 ? zip.size() - 22 : 0;
    while (eocd > 0 && le32(zip, eocd) != 0x06054b50) --eocd;
    if (le32(zip, eocd) != 0x06054b50) throw std::runtime_error("zip");
    const std::uint16_t entries = le16(zip, eocd + 10);
    std::size_t entry = le32(zip, eocd + 16);
    struct Entry {
      // The local header with its name and extra field, the entry's record in the central
      // directory, and its compressed data.
      std::string header, record, data;
      std::ptrdiff_t sheet = -1;  // the sheet whose numbers it holds, from 0
    };
    std::vector<Entry> all(entries);
    for (Entry& en : all) {
      if (le32(zip, entry) != 0x02014b50) throw std::runtime_error("zip");
      const std::size_t nameLength = le16(zip, entry + 28), extraLength = le16(zip, entry + 30),
                        commentLength = le16(zip, entry + 32), local = le32(zip, entry + 42);
      const std::string entryName = zip.substr(entry + 46, nameLength);
      // A directory record is 46 fixed bytes and three fields of varying length; its whole size
      // leads to the next record.
      en.record = zip.substr(entry, 46 + nameLength + extraLength + commentLength);
      entry += en.record.size();
      if (le32(zip, local) != 0x04034b50) throw std::runtime_error("zip");
      // The lengths are read from the local header itself, since its extra field may differ from
      // the directory's.
      const std::size_t localLength = 30 + le16(zip, local + 26) + le16(zip, local + 28);
      en.header = zip.substr(local, localLength);
      // The compressed size comes from the directory, because a local header may hold zero when
      // the sizes follow the data.
      en.data = zip.substr(local + localLength, le32(en.record, 20));
      // The sizes and the check of the entry in its header, not after its data.
      put32(en.header, 14, le32(en.record, 16));
      put32(en.header, 18, le32(en.record, 20));
      put32(en.header, 22, le32(en.record, 24));
      // Bit 3 of the flags says that sizes and check follow the data. They now stand in the header
      // and the trailing copy is not carried over, so the bit must go from both places: offset 6
      // in the header, 8 in the record.
      for (std::string* h : {&en.header, &en.record}) {
        const std::size_t at = h == &en.header ? 6 : 8;
        put16(*h, at, static_cast<std::uint16_t>(le16(*h, at) & ~0x0008));
      }
      // xl/worksheets/sheetN.xml, N from 1 in the order the sheets were made.
      const std::string prefix = "xl/worksheets/sheet";
      if (entryName.rfind(prefix, 0) == 0 && le16(en.record, 10) == Z_DEFLATED) {
        // stoul stops at the first character that is no digit: "sheet3.xml" leaves "3.xml", read
        // as 3, which is list 2.
        en.sheet = static_cast<std::ptrdiff_t>(std::stoul(entryName.substr(prefix.size()))) - 1;
        if (en.sheet < 0 || en.sheet >= static_cast<std::ptrdiff_t>(sheets.size())) throw std::runtime_error("zip");
      }
    }
    // A sheet is one task, so more threads than sheets would have nothing to do.
    WorkerPool pool(std::min(threadsFor(threads), static_cast<int>(sheets.size())));
    // Each task changes only its own Entry and reads its own list of figures, so no locking is
    // needed.
    pool.run(entries, [&](int e) {
      Entry& en = all[static_cast<std::size_t>(e)];
      if (en.sheet < 0) return;
      const std::string xml =
          shortestNumbersIn(inflated(en.data, le32(en.record, 24)), sheets[static_cast<std::size_t>(en.sheet)]);
      en.data = deflated(xml);
      // ZIP's check is taken over the uncompressed XML, so it must be computed anew from the
      // changed text. Check, compressed size and uncompressed size stand in this order, four bytes
      // each, from offset 14 in the header and 16 in the record.
      const std::uint32_t crc = static_cast<std::uint32_t>(
          crc32(0L, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uInt>(xml.size())));
      for (std::string* h : {&en.header, &en.record}) {
        const std::size_t at = h == &en.header ? 14 : 16;
        put32(*h, at, crc);
        put32(*h, at + 4, static_cast<std::uint32_t>(en.data.size()));
        put32(*h, at + 8, static_cast<std::uint32_t>(xml.size()));
      }
    });
    std::string out, directory;
    for (Entry& en : all) {
      // Checked before the offset is stored, which has 32 bits and would otherwise wrap.
      if (out.size() > 0xffffffffu) throw std::length_error("zip");
      // Recompressed sheets change length, so every entry's place is recorded anew as the archive
      // is laid out.
      put32(en.record, 42, static_cast<std::uint32_t>(out.size()));
      out += en.header;
      out += en.data;
      directory += en.record;
    }
    // The end record keeps its entry counts; the directory's size and place are renewed. Only the
    // 22 fixed bytes are taken, so the comment length is set to 0.
    std::string end = zip.substr(eocd, 22);
    if (out.size() + directory.size() > 0xffffffffu) throw std::length_error("zip");
    put32(end, 12, static_cast<std::uint32_t>(directory.size()));
    put32(end, 16, static_cast<std::uint32_t>(out.size()));
    put16(end, 20, 0);
    return out + directory + end;
  } catch (const std::length_error&) {
    refuse(_("--xlsx: {}: the workbook would be larger than the 4 GB a workbook without ZIP64 holds"), {shownName});
  } catch (const std::bad_alloc&) {
    // Passed on as it is, so that a lack of memory is not reported as an unexpected archive by the
    // handler below.
    throw;
  } catch (const std::exception&) {
    refuse(_("--xlsx: {}: the workbook libxlsxwriter wrote is not as expected; it is not written"), {shownName});
  }
}

}  // namespace

void writeWorkbook(const Table& table, const Result& r, const Clusters* clusters, companion::Output& output,
                   int threads) {
  const std::string name = output.newFileName();
  lxw_workbook_options options{};
  // Each sheet's rows go to a temporary file as they are written, not held.
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, DropBook> made(workbook_new_opt(name.c_str(), &options));
  if (!made) refuse(_("--xlsx: the workbook cannot be made"));
  // Declared after the owner `made`, from which it only borrows the pointer.
  Book book{made.get(), {}};
  const auto rowNameOf = [&](Index i) { return rowName(table, i); };
  const auto columnNameOf = [&](Index j) { return columnName(table, j); };
  eigenvaluesSheet(book, r);
  pointsSheet(book, "rows", r, r.rows, rowNameOf, table.rowNumbers);
  pointsSheet(book, "columns", r, r.columns, columnNameOf, table.columnNumbers);
  supplementarySheet(book, "supplementary rows", r, r.supRows, rowNameOf, table.rowNumbers);
  supplementarySheet(book, "supplementary columns", r, r.supColumns, columnNameOf, table.columnNumbers);
  // A null pointer means that no clusters were asked for, and the two sheets are left out.
  if (clusters) clustersSheets(book, *clusters);
  // Cleared so that a value found after a failed close does not stem from an earlier call.
  errno = 0;
  // workbook_close frees the workbook whether or not it succeeds, so ownership is given up first;
  // otherwise DropBook would free it a second time.
  const lxw_error closed = workbook_close(made.release());
  if (closed != LXW_NO_ERROR) {
    if (errno != 0) output.fail(errno);
    throw companion::Failure(output.name() + ": " + lxw_strerror(closed));
  }
  // The figures to the last bit: the archive read back and written again with
  // the shortest text of each number in its sheets.
  const std::string archive = withShortestNumbers(companion::readWholeFile(name), book.numbers, output.name(), threads);
  // Without O_CREAT: the file libxlsxwriter has just written is emptied and filled again under the
  // same name. The new archive is complete in memory by then, so a refusal during the rewriting
  // comes before this point.
  const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) output.fail(errno);
  const int failed = writeAllTo(fd, archive);
  ::close(fd);
  // Reported only after the close, so that the descriptor is released on failure too.
  if (failed) output.fail(failed);
}

}  // namespace meridot::ca
