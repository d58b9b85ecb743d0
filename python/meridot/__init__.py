"""Correspondence analysis of contingency tables, from MERIDOT's analysis library.

    import meridot, numpy
    res = meridot.ca(numpy.array([[10, 2, 3], [4, 8, 1], [2, 3, 9]]))
    res.eigenvalues, res.row_coord, res.col_contrib, res.to_frames()

The table is a NumPy array, a SciPy sparse matrix (analysed in compressed
rows, never made dense) or a pandas DataFrame (its index and columns name the
points). Supplementary rows and columns are given by position (from 0) or, for
a DataFrame, by name. Rows and columns whose total is zero are left out (see
`notes`); the figures of the active ones are in the order of the table, and
`row_index` / `col_index` say which rows and columns of the table they are.
"""

import numpy as _np

from ._core import AnalysisError, analyse_dense as _analyse_dense, analyse_sparse as _analyse_sparse

__all__ = ["ca", "CAResult", "AnalysisError"]


def _is_dataframe(x):
    return hasattr(x, "iloc") and hasattr(x, "columns") and hasattr(x, "index")


def _is_sparse(x):
    return hasattr(x, "tocsr") and hasattr(x, "nnz")


def _positions(chosen, names, what):
    if chosen is None:
        return []
    if isinstance(chosen, (str, int, _np.integer)):
        chosen = [chosen]
    out = []
    for c in chosen:
        if isinstance(c, str):
            if names is None or c not in names:
                raise KeyError(f"no {what} named {c!r}")
            out.append(names.index(c))
        else:
            out.append(int(c))
    return out


class CAResult:
    """The figures of a correspondence analysis, as NumPy arrays.

    eigenvalues, singular_values, percent, cumulative_percent: of the factors kept
    all_eigenvalues: every non-zero eigenvalue where the decomposition is complete
    total_inertia, chi_square, degrees_of_freedom, p_value
    row_coord, row_std_coord, row_contrib (per cent), row_cos2: active rows x factors
    row_mass, row_dist2, row_inertia, row_quality, row_index, row_names
    col_...: the same for the active columns
    row_sup_coord, row_sup_cos2, row_sup_dist2, row_sup_index (col_sup_... too)
    zero_rows, zero_columns, notes
    """

    def __init__(self, raw, row_names, col_names):
        self.eigenvalues = _np.asarray(raw["eigenvalues"])
        self.singular_values = _np.asarray(raw["singular_values"])
        self.all_eigenvalues = _np.asarray(raw["all_eigenvalues"])
        self.total_inertia = raw["total_inertia"]
        self.chi_square = raw["chi_square"]
        self.degrees_of_freedom = raw["degrees_of_freedom"]
        self.p_value = raw["p_value"]
        self.total = raw["total"]
        self.sparse_path = raw["sparse_path"]
        self.percent = 100.0 * self.eigenvalues / self.total_inertia
        self.cumulative_percent = _np.cumsum(100.0 * self.all_eigenvalues / self.total_inertia)[: len(self.eigenvalues)]
        for side, names in (("row", row_names), ("col", col_names)):
            p = raw[side]
            setattr(self, side + "_index", _np.asarray(p["index"], dtype=_np.int64))
            for key in ("mass", "dist2", "inertia", "quality", "coord", "std_coord", "contrib", "cos2"):
                setattr(self, f"{side}_{key}", _np.asarray(p[key]))
            setattr(self, side + "_names", None if names is None else [names[i] for i in p["index"]])
            s = raw[side + "_sup"]
            setattr(self, side + "_sup_index", _np.asarray(s["index"], dtype=_np.int64))
            for key in ("dist2", "coord", "cos2"):
                setattr(self, f"{side}_sup_{key}", _np.asarray(s[key]))
            setattr(self, side + "_sup_names", None if names is None else [names[i] for i in s["index"]])
        self.zero_rows = list(raw["zero_rows"])
        self.zero_columns = list(raw["zero_columns"])
        self.notes = list(raw["notes"])

    def __repr__(self):
        shown = ", ".join(f"{v:.6g}" for v in self.eigenvalues)
        return (f"<CAResult: {len(self.row_index)} rows x {len(self.col_index)} columns, "
                f"eigenvalues [{shown}], total inertia {self.total_inertia:.6g}>")

    def to_frames(self):
        """The figures as pandas DataFrames, named as FactoMineR names them:
        'eig' and, for 'row', 'col', 'row_sup', 'col_sup', the frames of
        'coord', 'contrib', 'cos2' (keys such as 'row_coord')."""
        import pandas as pd

        dims = [f"Dim {k + 1}" for k in range(len(self.eigenvalues))]
        frames = {
            "eig": pd.DataFrame({"eigenvalue": self.eigenvalues, "percentage of variance": self.percent,
                                 "cumulative percentage of variance": self.cumulative_percent},
                                index=dims)
        }
        for side in ("row", "col", "row_sup", "col_sup"):
            names = getattr(self, side + "_names")
            index = names if names is not None else list(getattr(self, side + "_index"))
            keys = ("coord", "cos2") if side.endswith("sup") else ("coord", "contrib", "cos2")
            for key in keys:
                frames[f"{side}_{key}"] = pd.DataFrame(getattr(self, f"{side}_{key}"), index=index, columns=dims)
        return frames


def ca(table, dims=None, sup_rows=None, sup_cols=None, threads=0):
    """The correspondence analysis of `table`, its first `dims` factors (5
    by default, or as many as there are); `threads` 0 is every core."""
    row_names = col_names = None
    if _is_dataframe(table):
        row_names = [str(i) for i in table.index]
        col_names = [str(c) for c in table.columns]
        table = table.to_numpy(dtype=float)
    rows_sup = _positions(sup_rows, row_names, "row")
    cols_sup = _positions(sup_cols, col_names, "column")
    if dims is None:
        dims = 0
    elif int(dims) < 1:
        raise ValueError("dims must be at least 1")
    if _is_sparse(table):
        m = table.tocsr(copy=True)
        m.sum_duplicates()
        m.sort_indices()
        raw = _analyse_sparse(m.shape[0], m.shape[1], m.indptr.astype(_np.int64), m.indices.astype(_np.int32),
                              m.data.astype(float), int(dims), rows_sup, cols_sup, int(threads))
    else:
        raw = _analyse_dense(_np.asarray(table, dtype=float), int(dims), rows_sup, cols_sup, int(threads))
    return CAResult(raw, row_names, col_names)
