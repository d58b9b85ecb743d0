// The Python module meridot._core: the correspondence analysis of the
// library ca/core for NumPy arrays and the compressed rows of SciPy's sparse
// matrices, the interpreter's lock released while it runs. The package
// meridot (python/meridot/__init__.py) is the interface people use.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "ca/core/analysis.h"
#include "ca/words/messages.h"

namespace py = pybind11;
using meridot::ca::Failure;
using meridot::ca::FailureKind;
using meridot::ca::Note;
using meridot::ca::NoteKind;

namespace {

using Index = std::ptrdiff_t;

// A table the analysis cannot take, in words (the rows and columns the
// words name count from 1).
struct AnalysisError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// NoteKind grows. The strings are keys for Python code to compare against, so renaming one breaks
// callers. A kind without a case comes out as "note".
const char* noteKindName(NoteKind k) {
  switch (k) {
    case NoteKind::ZeroRows: return "zero_rows";
    case NoteKind::ZeroColumns: return "zero_columns";
    case NoteKind::SupplementaryRowsEmpty: return "supplementary_rows_not_placed";
    case NoteKind::SupplementaryColumnsEmpty: return "supplementary_columns_not_placed";
    case NoteKind::SupplementaryRowsMissing: return "supplementary_rows_missing";
    case NoteKind::SupplementaryColumnsMissing: return "supplementary_columns_missing";
    case NoteKind::SupplementaryRowsOutside: return "supplementary_rows_outside";
    case NoteKind::SupplementaryColumnsOutside: return "supplementary_columns_outside";
    case NoteKind::RankBelowAsked: return "rank_below_asked";
    case NoteKind::RankBelowSize: return "rank_below_size";
    case NoteKind::FewerThreads: return "fewer_threads";
    case NoteKind::FactorsUnverified: return "factors_unverified";
    case NoteKind::FactorsApproximate: return "factors_approximate";
  }
  return "note";
}

// The casters of pybind11/eigen.h and stl.h copy each member into an object Python owns, so the
// dict stays valid after the Result is destroyed. The indices go out as they are, counted from 0.
py::dict points(const meridot::ca::Points& p) {
  py::dict d;
  d["index"] = p.index;
  d["mass"] = p.mass;
  d["dist2"] = p.dist2;
  d["inertia"] = p.inertia;
  d["quality"] = p.quality;
  d["coord"] = p.principal;
  d["std_coord"] = p.standard;
  d["contrib"] = p.contribution;
  d["cos2"] = p.cos2;
  return d;
}

py::dict supplementary(const meridot::ca::SupplementaryPoints& p) {
  py::dict d;
  d["index"] = p.index;
  d["dist2"] = p.dist2;
  d["coord"] = p.principal;
  d["cos2"] = p.cos2;
  return d;
}

py::dict resultDict(const meridot::ca::Result& r, const meridot::ca::Table& t) {
  py::dict d;
  d["total"] = r.total;
  d["eigenvalues"] = r.eigenvalues;
  d["singular_values"] = r.singularValues;
  // Without a full decomposition the key falls back to the eigenvalues that were computed, so it
  // is present in either case. Callers must read full_decomposition to know which list they hold.
  d["all_eigenvalues"] = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  d["total_inertia"] = r.totalInertia;
  d["chi_square"] = r.chiSquare;
  d["p_value"] = r.pValue;
  d["degrees_of_freedom"] = r.degreesOfFreedom;
  d["full_decomposition"] = r.fullDecomposition;
  d["sparse_path"] = r.sparsePath;
  d["iterations"] = r.iterations;
  d["row"] = points(r.rows);
  d["col"] = points(r.columns);
  d["row_sup"] = supplementary(r.supRows);
  d["col_sup"] = supplementary(r.supColumns);
  d["zero_rows"] = r.zeroRows;
  d["zero_columns"] = r.zeroColumns;
  py::list notes;
  for (const Note& n : r.notes) {
    py::dict note;
    note["kind"] = noteKindName(n.kind);
    note["points"] = n.points;
    note["shares"] = n.shares;
    // The sentence is made here because noteText needs the table, which Python code does not get
    // back with the result.
    note["text"] = meridot::ca::noteText(n, t);
    // The keys from here on exist only for the kinds that set them, so Python code must look at
    // kind before reading them.
    if (n.kind == NoteKind::RankBelowAsked || n.kind == NoteKind::RankBelowSize) {
      note["rank"] = n.rank;
      note["factors"] = n.factors;
    }
    // For this kind n.size goes out as the thread count, next to the count asked for.
    if (n.kind == NoteKind::FewerThreads) {
      note["threads"] = n.size;
      note["asked"] = n.asked;
    }
    if (n.kind == NoteKind::FactorsUnverified) {
      note["factors"] = n.factors;
      note["asked"] = n.asked;
    }
    // The same member n.factors goes out as from_factor here and as factors for the kinds above.
    // An empty shares list gives 0.0, since indexing it would be undefined.
    if (n.kind == NoteKind::FactorsApproximate) {
      note["from_factor"] = n.factors;
      note["share"] = n.shares.empty() ? 0.0 : n.shares[0];
    }
    notes.append(note);
  }
  d["notes"] = notes;
  return d;
}

// dims 0: the default count of factors, not asked for.
meridot::ca::Options optionsOf(int dims, std::vector<Index> supRows, std::vector<Index> supColumns, int threads) {
  meridot::ca::Options o;
  // A dims of 0 or less leaves the library's own default in o.dims, and dimsGiven records which of
  // the two cases it was.
  if (dims > 0) o.dims = dims;
  o.dimsGiven = dims > 0;
  o.supRows = std::move(supRows);
  o.supColumns = std::move(supColumns);
  // std::unique drops only equal neighbours, so the sort has to come first: 4, 1, 4 becomes 1, 4,
  // 4 and then 1, 4.
  std::sort(o.supRows.begin(), o.supRows.end());
  o.supRows.erase(std::unique(o.supRows.begin(), o.supRows.end()), o.supRows.end());
  std::sort(o.supColumns.begin(), o.supColumns.end());
  o.supColumns.erase(std::unique(o.supColumns.begin(), o.supColumns.end()), o.supColumns.end());
  o.threads = threads;
  return o;
}

// Both entry points end here. A Failure of the library becomes an AnalysisError worded with the
// table at hand; other exceptions pass through to pybind11.
py::dict run(const meridot::ca::Table& t, const meridot::ca::Options& o) {
  meridot::ca::Result r;
  try {
    // The lock is released only for the scope of the try block. Its destructor takes the lock back
    // on a normal exit and also during unwinding, before the catch body runs, so resultDict builds
    // its Python objects with the lock held. Nothing inside this block may touch a Python object.
    py::gil_scoped_release unlocked;
    r = meridot::ca::analyse(t, o);
  } catch (const Failure& f) {
    throw AnalysisError(meridot::ca::failureText(f, t));
  }
  return resultDict(r, t);
}

// The comparison is negated so that NaN, for which v >= 0 is false, is refused too; infinity
// passes it and falls to isfinite. The first bad value ends the loop, and an empty table passes.
void checkValues(const double* v, Index n) {
  for (Index k = 0; k < n; ++k)
    if (!(v[k] >= 0) || !std::isfinite(v[k]))
      throw py::value_error("the table must hold finite counts, none below zero (found " + std::to_string(v[k]) + ")");
}

// The c_style and forcecast flags make pybind11 convert integer, strided or column-ordered input
// to contiguous doubles in row order, which checkValues and the map below rely on.
py::dict analyseDense(py::array_t<double, py::array::c_style | py::array::forcecast> table, int dims,
                      std::vector<Index> supRows, std::vector<Index> supColumns, int threads) {
  // This has to precede the reads of shape, as shape(1) does not exist for a one-dimensional
  // array.
  if (table.ndim() != 2) throw py::value_error("the table must have two dimensions");
  meridot::ca::Table t;
  t.rows = table.shape(0);
  t.columns = table.shape(1);
  checkValues(table.data(), t.rows * t.columns);
  // RowMajor must match the c_style layout: cell (i, j) lies at i * columns + j, so with 3 columns
  // cell (1, 2) is element 5. Eigen's default order would mix up the cells.
  t.dense = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(table.data(), t.rows,
                                                                                                     t.columns);
  return run(t, optionsOf(dims, std::move(supRows), std::move(supColumns), threads));
}

// Compressed rows as SciPy holds them (indptr, indices, data), canonical:
// the column indices of each row ascending, none twice.
py::dict analyseSparse(Index rows, Index columns, py::array_t<long long, py::array::c_style | py::array::forcecast> indptr,
                       py::array_t<int, py::array::c_style | py::array::forcecast> indices,
                       py::array_t<double, py::array::c_style | py::array::forcecast> data, int dims,
                       std::vector<Index> supRows, std::vector<Index> supColumns, int threads) {
  // There is one start per row and a closing one, so 3 rows need 4 entries in indptr.
  if (indptr.size() != rows + 1 || indices.size() != data.size())
    throw py::value_error("the compressed rows do not match the table's shape");
  const long long nnz = data.size();
  // The starts are narrowed to int below, and this limit keeps those casts exact.
  if (nnz > 2147483647LL) throw py::value_error("more than 2^31 - 1 non-zero cells");
  const long long* p = indptr.data();
  const int* j = indices.data();
  checkValues(data.data(), nnz);
  meridot::ca::Table t;
  t.rows = rows;
  t.columns = columns;
  t.sparse = true;
  // The resize discards stored cells, so it comes before resizeNonZeros, which makes the room the
  // copies at the end write into.
  t.sparseCells.resize(rows, columns);
  t.sparseCells.resizeNonZeros(nnz);
  // Each start must lie in 0..nnz and not fall below the one before, so the next loop can use the
  // starts as bounds without leaving the index array. A repeated start is an empty row: 0, 2, 2, 3
  // gives rows of 2, 0 and 1 cells.
  for (Index i = 0; i <= rows; ++i) {
    if (p[i] < 0 || p[i] > nnz || (i > 0 && p[i] < p[i - 1])) throw py::value_error("indptr is not a row start list");
    t.sparseCells.outerIndexPtr()[i] = static_cast<int>(p[i]);
  }
  for (Index i = 0; i < rows; ++i)
    for (long long c = p[i]; c < p[i + 1]; ++c) {
      // The first cell of a row is not compared with its predecessor, which belongs to another
      // row: for rows {0, 3} and {1} the indices are 0, 3, 1, and the step from 3 to 1 is fine.
      // Within a row, <= refuses both a descending and a repeated column.
      if (j[c] < 0 || j[c] >= columns || (c > p[i] && j[c] <= j[c - 1]))
        throw py::value_error("the column indices of each row must be ascending, each once (call sort_indices and sum_duplicates)");
    }
  std::copy(j, j + nnz, t.sparseCells.innerIndexPtr());
  std::copy(data.data(), data.data() + nnz, t.sparseCells.valuePtr());
  return run(t, optionsOf(dims, std::move(supRows), std::move(supColumns), threads));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Correspondence analysis of contingency tables (the MERIDOT analysis library)";
  // With ValueError as its base, one except ValueError in Python catches both the library's
  // refusals and the value_error thrown by the input checks.
  py::register_exception<AnalysisError>(m, "AnalysisError", PyExc_ValueError);
  m.def("analyse_dense", &analyseDense, py::arg("table"), py::arg("dims"), py::arg("sup_rows"), py::arg("sup_cols"),
        py::arg("threads") = 0);
  m.def("analyse_sparse", &analyseSparse, py::arg("rows"), py::arg("columns"), py::arg("indptr"), py::arg("indices"),
        py::arg("data"), py::arg("dims"), py::arg("sup_rows"), py::arg("sup_cols"), py::arg("threads") = 0);
}
