// An AnnData file (.h5ad, HDF5): its X, the counts of the observations
// (cells) by the variables (genes), stored dense or as compressed rows (CSR)
// or columns (CSC), and the names of both from obs and var, in the layouts
// anndata has written: obs and var as groups whose _index attribute names the
// dataset of their names (from anndata 0.7), or as compound datasets with an
// "index" member (before it).
#include <hdf5.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "ca/cellfiles.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;

namespace {

// An HDF5 identifier, closed when it goes.
class Id {
 public:
  // HDF5 has a different closing function for each kind of identifier, so the one that fits must
  // be handed over with it. A failed open may be stored too: valid() tells it apart.
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  // A copy would close the same identifier a second time.
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  ~Id() {
    // HDF5 reports a failure as a negative identifier, which there is nothing to close.
    if (id_ >= 0) close_(id_);
  }
  operator hid_t() const { return id_; }
  bool valid() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

enum class Object { None, Group, Dataset, Other };

// H5Lexists looks at the link only. A soft link whose target is gone exists but cannot be opened,
// and counts as None like a missing name.
Object objectAt(hid_t at, const std::string& name) {
  if (H5Lexists(at, name.c_str(), H5P_DEFAULT) <= 0) return Object::None;
  const Id o(H5Oopen(at, name.c_str(), H5P_DEFAULT), H5Oclose);
  if (!o.valid()) return Object::None;
  switch (H5Iget_type(o)) {
    case H5I_GROUP: return Object::Group;
    case H5I_DATASET: return Object::Dataset;
    default: return Object::Other;
  }
}

// What a file holds, for the messages: the file, and the pattern ("{}: {}:
// ...") filled with it and the object in it, then the others.
struct Place {
  std::string file;
  // Being noreturn, it lets callers go on after a test without a return of their own. It fills two
  // places only; messages with more values build their Failure on the spot.
  [[noreturn]] void refuse(const char* pattern, const std::string& object) const {
    throw companion::Failure(companion::fill(pattern, {file, object}));
  }
};

// A string attribute, variable or fixed length; nullopt when there is none
// or it is no single string.
std::optional<std::string> stringAttribute(hid_t object, const char* name) {
  // The library answers a negative number on failure, hence the test for <= 0 rather than for
  // zero.
  if (H5Aexists(object, name) <= 0) return std::nullopt;
  const Id a(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
  const Id type(H5Aget_type(a), H5Tclose);
  const Id space(H5Aget_space(a), H5Sclose);
  if (H5Tget_class(type) != H5T_STRING || H5Sget_simple_extent_npoints(space) != 1) return std::nullopt;
  if (H5Tis_variable_str(type) > 0) {
    const Id memory(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(memory, H5T_VARIABLE);
    // The memory type takes the character set of the stored one, so the bytes arrive as they were
    // written.
    H5Tset_cset(memory, H5Tget_cset(type));
    char* text = nullptr;
    if (H5Aread(a, memory, &text) < 0) return std::nullopt;
    std::string s = text ? text : "";
    // The library allocated this text for the read, so it must be released through the library,
    // after the copy into s.
    H5free_memory(text);
    return s;
  }
  std::string s(H5Tget_size(type), '\0');
  if (H5Aread(a, type, s.data()) < 0) return std::nullopt;
  // A fixed-length string that fills its width has no closing zero, so the search is bounded by
  // the size. "csr" stored in 8 bytes is cut back to 3.
  s.resize(::strnlen(s.data(), s.size()));
  return s;
}

// A small attribute of whole numbers (a shape); nullopt when there is none
// or it holds no integers.
std::optional<std::vector<long long>> integerAttribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return std::nullopt;
  const Id a(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
  const Id type(H5Aget_type(a), H5Tclose);
  const Id space(H5Aget_space(a), H5Sclose);
  // The count is tested before the vector is allocated: a failed call gives a negative number,
  // caught by n < 1, and more than 16 values are no shape.
  const hssize_t n = H5Sget_simple_extent_npoints(space);
  if (H5Tget_class(type) != H5T_INTEGER || n < 1 || n > 16) return std::nullopt;
  std::vector<long long> v(static_cast<std::size_t>(n));
  // Integers of any stored width are converted to long long by the read.
  if (H5Aread(a, H5T_NATIVE_LLONG, v.data()) < 0) return std::nullopt;
  return v;
}

// The sizes of a dataset's space.
std::vector<hsize_t> extentOf(hid_t dataset) {
  // A scalar, or a space that cannot be examined, gives an empty list. Callers compare the length
  // with the rank they need, so both are refused there.
  const Id space(H5Dget_space(dataset), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(space);
  std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(rank, 0)));
  if (rank > 0) H5Sget_simple_extent_dims(space, dims.data(), nullptr);
  return dims;
}

// N_ only marks the text for translation; it is translated where it is used, through _(readFault).
const char* readFault = N_("{}: {}: cannot be read (damaged, or compressed by a filter this HDF5 library does not have)");

// The numbers of a dataset of one dimension, in memory as `memory` (whole
// numbers only when `whole`).
template <typename T>
std::vector<T> numbersOf(hid_t group, const std::string& name, hid_t memory, bool whole, const Place& place,
                         const std::string& object) {
  // T and memory must describe the same type, since H5Dread fills the vector through a plain
  // pointer in the layout of memory. The pairs in use are long long with H5T_NATIVE_LLONG and
  // double with H5T_NATIVE_DOUBLE.
  if (objectAt(group, name) != Object::Dataset) place.refuse(_("{}: {}: missing, or no dataset"), object);
  const Id d(H5Dopen2(group, name.c_str(), H5P_DEFAULT), H5Dclose);
  const Id type(H5Dget_type(d), H5Tclose);
  const H5T_class_t c = H5Tget_class(type);
  // Positions and indices ask for whole numbers, so a floating-point dataset is refused there
  // rather than truncated; the values themselves may be either.
  if (c != H5T_INTEGER && (whole || c != H5T_FLOAT))
    place.refuse(whole ? _("{}: {}: holds no whole numbers") : _("{}: {}: holds no numbers"), object);
  const std::vector<hsize_t> dims = extentOf(d);
  if (dims.size() != 1) place.refuse(_("{}: {}: not a list of one dimension"), object);
  std::vector<T> v(static_cast<std::size_t>(dims[0]));
  if (!v.empty() && H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()) < 0)
    place.refuse(_(readFault), object);
  return v;
}

// Strings of a dataset of one dimension: strings themselves, or a member of
// the compound records of an older layout.
std::vector<std::string> stringsOf(hid_t group, const std::string& name, const char* member, const Place& place,
                                   const std::string& object, int& unmapped) {
  const Id d(H5Dopen2(group, name.c_str(), H5P_DEFAULT), H5Dclose);
  if (!d.valid()) place.refuse(_(readFault), object);
  const Id fileType(H5Dget_type(d), H5Tclose);
  // A plain handle that owns nothing: it borrows from fileType or from memberType, which is
  // declared outside the block below so that the member's type stays open until the function ends.
  hid_t stringType = fileType;
  std::optional<Id> memberType;
  if (member) {
    // The member is looked up only in a compound type; anything else gives -1 and the same message
    // as a record without that member.
    const int at = H5Tget_class(fileType) == H5T_COMPOUND ? H5Tget_member_index(fileType, member) : -1;
    if (at < 0) throw companion::Failure(companion::fill(_("{}: {}: records without the member \"{}\""), {place.file, object, member}));
    memberType.emplace(H5Tget_member_type(fileType, static_cast<unsigned>(at)), H5Tclose);
    stringType = *memberType;
  }
  if (H5Tget_class(stringType) != H5T_STRING) place.refuse(_("{}: {}: names that are not text"), object);
  const std::vector<hsize_t> dims = extentOf(d);
  if (dims.size() != 1) place.refuse(_("{}: {}: not a list of one dimension"), object);
  const std::size_t n = static_cast<std::size_t>(dims[0]);
  const bool variable = H5Tis_variable_str(stringType) > 0;
  // The bytes one name takes in memory: a pointer for variable length, the text itself for fixed
  // length.
  const std::size_t width = variable ? sizeof(char*) : H5Tget_size(stringType);
  const Id text(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(text, variable ? H5T_VARIABLE : width);
  H5Tset_cset(text, H5Tget_cset(stringType));
  H5Tset_strpad(text, variable ? H5T_STR_NULLTERM : H5Tget_strpad(stringType));
  // For records, the memory type holds the wanted member alone, at offset 0. HDF5 matches members
  // by name and leaves out the others, so both layouts give the same buffer: with a width of 10,
  // name k starts at byte 10k.
  const Id memory(member ? H5Tcreate(H5T_COMPOUND, width) : H5Tcopy(text), H5Tclose);
  if (member) H5Tinsert(memory, member, 0, text);
  std::vector<char> bytes(n * width);
  std::vector<std::string> out;
  if (n == 0) return out;
  if (H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()) < 0)
    place.refuse(_(readFault), object);
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::string_view s;
    if (variable) {
      const char* p = nullptr;
      // The buffer is made of plain chars, so the pointer is copied out of it instead of being
      // read in place through a cast.
      std::memcpy(&p, bytes.data() + k * width, sizeof p);
      s = p ? std::string_view(p) : std::string_view();
    } else {
      // The text may fill the whole width without a closing zero, so the length is bounded by it.
      s = std::string_view(bytes.data() + k * width, ::strnlen(bytes.data() + k * width, width));
      // Space-padded text has its filling removed; "ACTB" stored in 6 bytes comes with two spaces
      // at the end. Spaces at the end of a name stored this way are lost with them.
      if (H5Tget_strpad(stringType) == H5T_STR_SPACEPAD)
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    }
    out.push_back(companion::textToUtf8(s, unmapped));
  }
  if (variable) {
    const Id space(H5Dget_space(d), H5Sclose);
    // The library allocated each variable-length string, and this gives them back. It has to come
    // after the loop, whose views point into them.
    H5Dvlen_reclaim(memory, space, H5P_DEFAULT, bytes.data());
  }
  return out;
}

// The names of obs or var, `count` of them; empty when the file gives none.
std::vector<std::string> namesOf(hid_t file, const char* side, std::ptrdiff_t count, const Place& place, int& unmapped) {
  std::vector<std::string> names;
  const std::string s = side;
  switch (objectAt(file, side)) {
    case Object::None: return names;
    case Object::Group: {
      const Id g(H5Gopen2(file, side, H5P_DEFAULT), H5Gclose);
      const std::optional<std::string> index = stringAttribute(g, "_index");
      // Without the attribute, a dataset called "_index" is tried. If that is missing too, the
      // side simply has no names, whereas an attribute that names a missing dataset is an error.
      const std::string name = index.value_or("_index");
      if (objectAt(g, name) != Object::Dataset) {
        if (index)
          throw companion::Failure(
              companion::fill(_("{}: {}: its _index attribute names \"{}\", which it does not hold"), {place.file, s, name}));
        return names;
      }
      names = stringsOf(g, name, nullptr, place, s + "/" + name, unmapped);
      break;
    }
    case Object::Dataset: names = stringsOf(file, side, "index", place, s, unmapped); break;
    case Object::Other: place.refuse(_("{}: {}: neither a group nor a dataset"), s);
  }
  // Reached only when a dataset of names was read; the returns above leave the list empty without
  // this test. A dataset of 0 names for 5 rows is therefore refused, while no dataset at all is
  // accepted.
  if (static_cast<std::ptrdiff_t>(names.size()) != count)
    throw companion::Failure(companion::fill(s == "obs" ? _("{}: {}: {} names for the {} rows of X")
                                                        : _("{}: {}: {} names for the {} columns of X"),
                                             {place.file, s, std::to_string(names.size()), std::to_string(count)}));
  return names;
}

// The default precision of a stream gives six significant digits: -0.123456789 is shown as
// -0.123457.
std::string shortNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// A value of X: a count, finite and not negative.
void checkCount(double v, long long i, long long j, const Place& place) {
  // A comparison with NaN is false, so NaN goes on to the messages with the negative values;
  // infinity needs its own test because it is >= 0. Fractions pass.
  if (v >= 0 && !std::isinf(v)) return;
  const char* pattern =
      std::isnan(v)   ? _("{}: X: row {}, column {}: NaN is no count: a contingency table holds counts, none below zero")
      : std::isinf(v) ? _("{}: X: row {}, column {}: an infinite value is no count: a contingency table holds counts, "
                          "none below zero")
                      : _("{}: X: row {}, column {}: a negative value, {}: a contingency table holds counts, none below zero");
  // Positions count from 0 in the code and from 1 in the message.
  throw companion::Failure(
      companion::fill(pattern, {place.file, std::to_string(i + 1), std::to_string(j + 1), shortNumber(v)}));
}

void readDenseX(hid_t file, Table& t, const Place& place) {
  const Id d(H5Dopen2(file, "X", H5P_DEFAULT), H5Dclose);
  const Id type(H5Dget_type(d), H5Tclose);
  const H5T_class_t c = H5Tget_class(type);
  if (c != H5T_INTEGER && c != H5T_FLOAT) place.refuse(_("{}: {}: holds no numbers"), "X");
  const std::vector<hsize_t> dims = extentOf(d);
  if (dims.size() != 2)
    throw companion::Failure(companion::fill(_("{}: X: a dense X of {} dimensions, not 2"), {place.file, std::to_string(dims.size())}));
  // The product is taken in floating point, where two huge sizes cannot wrap round to a small one,
  // and before anything is allocated. 20000 x 20000 is exactly the limit and passes; at 8 bytes a
  // value that is 3.2 GB.
  if (static_cast<double>(dims[0]) * static_cast<double>(dims[1]) > 4e8)
    throw companion::Failure(
        companion::fill(_("{}: X: a dense table of {} x {} values, too large to be held whole; store X sparse (CSR or CSC)"),
                        {place.file, std::to_string(dims[0]), std::to_string(dims[1])}));
  t.rows = static_cast<std::ptrdiff_t>(dims[0]);
  t.columns = static_cast<std::ptrdiff_t>(dims[1]);
  std::vector<double> values(dims[0] * dims[1]);
  if (!values.empty() && H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
    place.refuse(_(readFault), "X");
  // The values come row by row: with 3 columns, k = 7 is row 2, column 1, told as row 3, column 2.
  // Without columns there are no values, so the division by zero is never reached.
  for (std::size_t k = 0; k < values.size(); ++k)
    checkCount(values[k], static_cast<long long>(k / dims[1]), static_cast<long long>(k % dims[1]), place);
  // HDF5 delivers the last dimension fastest, hence the row-major view of the buffer. Eigen
  // assigns by row and column, so the cells land right whatever the storage order of t.dense.
  t.dense = Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(values.data(), t.rows, t.columns);
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
}

// Reads both compressed layouts with one loop. The three lists are checked against each other and
// against the shape before they are used as positions, because nothing in the file itself
// guarantees that they agree.
void readSparseX(hid_t file, Table& t, const Place& place) {
  const Id g(H5Gopen2(file, "X", H5P_DEFAULT), H5Gclose);
  std::optional<std::string> encoding = stringAttribute(g, "encoding-type");
  std::optional<std::vector<long long>> shape = integerAttribute(g, "shape");
  // The old attribute holds the short form: "csr" becomes "csr_matrix", so that the tests below
  // know one spelling only.
  if (!encoding) {
    // The layout of anndata before 0.8.
    if (std::optional<std::string> old = stringAttribute(g, "h5sparse_format")) encoding = *old + "_matrix";
    // Both attributes are taken from the old layout together; a "shape" found above is replaced,
    // even by nothing.
    shape = integerAttribute(g, "h5sparse_shape");
  }
  if (!encoding || (*encoding != "csr_matrix" && *encoding != "csc_matrix"))
    throw companion::Failure(
        encoding ? companion::fill(_("{}: X: a group of the encoding \"{}\"; X is read dense, CSR or CSC"), {place.file, *encoding})
                 : companion::fill(_("{}: X: a group without an encoding-type (csr_matrix or csc_matrix): not a sparse X "
                                     "this program reads"),
                                   {place.file}));
  if (!shape || shape->size() != 2 || (*shape)[0] < 0 || (*shape)[1] < 0)
    throw companion::Failure(companion::fill(_("{}: X: no shape attribute of two sizes"), {place.file}));
  const bool byRows = *encoding == "csr_matrix";
  const long long rows = (*shape)[0], columns = (*shape)[1];
  // The major side is the compressed one, rows for CSR and columns for CSC; the indices run along
  // the minor side.
  const long long major = byRows ? rows : columns, minor = byRows ? columns : rows;
  const std::vector<long long> starts = numbersOf<long long>(g, "indptr", H5T_NATIVE_LLONG, true, place, "X/indptr");
  const std::vector<long long> indices = numbersOf<long long>(g, "indices", H5T_NATIVE_LLONG, true, place, "X/indices");
  const std::vector<double> data = numbersOf<double>(g, "data", H5T_NATIVE_DOUBLE, false, place, "X/data");
  const long long entries = static_cast<long long>(data.size());
  if (static_cast<long long>(indices.size()) != entries)
    throw companion::Failure(companion::fill(_("{}: X: {} indices for {} values"),
                                             {place.file, std::to_string(indices.size()), std::to_string(entries)}));
  if (entries > std::numeric_limits<int>::max())
    throw companion::Failure(companion::fill(_("{}: X: more than 2147483647 entries"), {place.file}));
  // A list of starts has one more entry than the major side: three rows with 2, 0 and 3 values
  // give 0, 2, 2, 5. The size is compared first, which also makes sure that front() and back()
  // exist.
  if (static_cast<long long>(starts.size()) != major + 1 || starts.front() != 0 || starts.back() != entries)
    throw companion::Failure(companion::fill(_("{}: X/indptr: does not fit the shape {} x {} and the {} values"),
                                             {place.file, std::to_string(rows), std::to_string(columns),
                                              std::to_string(entries)}));
  std::vector<TableCell> cells;
  cells.reserve(static_cast<std::size_t>(entries));
  for (long long m = 0; m < major; ++m) {
    const long long first = starts[static_cast<std::size_t>(m)], last = starts[static_cast<std::size_t>(m) + 1];
    // The ends of the list were checked above, not what lies between. With 5 values, starts of 0,
    // 9, 5 would make the first row read past the end of both lists, so each end is bounded as
    // well.
    if (last < first || last > entries)
      throw companion::Failure(companion::fill(_("{}: X/indptr: decreases at {}"), {place.file, std::to_string(m + 1)}));
    for (long long k = first; k < last; ++k) {
      const long long n = indices[static_cast<std::size_t>(k)];
      if (n < 0 || n >= minor)
        throw companion::Failure(companion::fill(byRows ? _("{}: X/indices: index {} outside the {} columns")
                                                        : _("{}: X/indices: index {} outside the {} rows"),
                                                 {place.file, std::to_string(n), std::to_string(minor)}));
      const double v = data[static_cast<std::size_t>(k)];
      // Brings the pair back to row and column. For CSC the cells therefore come column by column,
      // so setSparseCells cannot count on the order of the rows.
      const long long i = byRows ? m : n, j = byRows ? n : m;
      checkCount(v, i, j, place);
      // Zeros stored explicitly are left out, after the check. A position that occurs twice is
      // passed on twice.
      if (v != 0) cells.emplace_back(i, j, v);
    }
  }
  t.rows = rows;
  t.columns = columns;
  setSparseCells(t, cells);
}

}  // namespace

bool isHdf5File(const fs::path& path) {
  static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1A', '\n'};
  std::error_code ec;
  // The error_code form answers false instead of throwing when the path cannot be examined.
  if (!fs::is_regular_file(path, ec)) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[8] = {};
  // A file shorter than 8 bytes fails on the count read. The signature is looked for at the very
  // start only, so a file with a user block before it is not recognised.
  const bool hdf5 = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, signature, sizeof head) == 0;
  std::fclose(f);
  return hdf5;
}

// X must be read before the names, since namesOf compares their number with the sizes of the
// table. Each failure leaves as an exception, and the Id objects close what was open on the way
// out.
Table readH5ad(const fs::path& path) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // the failures are told here, not printed by the library
  const Place place{path.string()};
  const Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (!file.valid()) throw companion::Failure(companion::fill(_("{}: cannot be opened as an HDF5 file (an AnnData .h5ad)"), {path.string()}));
  Table t;
  t.source = path.string();
  switch (objectAt(file, "X")) {
    case Object::Dataset: readDenseX(file, t, place); break;
    case Object::Group: readSparseX(file, t, place); break;
    default:
      throw companion::Failure(
          companion::fill(_("{}: no X, the table of counts of an AnnData file (a dataset or a group)"), {path.string()}));
  }
  // A side without names leaves its list empty. Both calls are given the same counter,
  // unmappedNameBytes, so it covers rows and columns together.
  t.rowNames = namesOf(file, "obs", t.fileRows, place, t.unmappedNameBytes);
  t.columnNames = namesOf(file, "var", t.fileColumns, place, t.unmappedNameBytes);
  return t;
}

}  // namespace meridot::ca
