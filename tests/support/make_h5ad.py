"""Writes an AnnData file (.h5ad) of a cells x genes table in one of the
layouts anndata has used, or with one fault, for the tests of meridot-ca.

    make_h5ad.py TABLE.mtx CELLS GENES OUT.h5ad LAYOUT

TABLE.mtx is cells x genes; CELLS and GENES hold one name a line."""
import sys

import h5py
import numpy as np
import scipy.io
import scipy.sparse as sp

source, cells_file, genes_file, out, layout = sys.argv[1:6]
m = sp.csr_matrix(scipy.io.mmread(source))
m.sum_duplicates()
cells = open(cells_file, encoding="utf-8").read().splitlines()
genes = open(genes_file, encoding="utf-8").read().splitlines()
text = h5py.string_dtype("utf-8")


def frame(f, name, names, index="_index"):
    """A data frame as anndata 0.8 and later write it."""
    g = f.create_group(name)
    g.attrs["_index"] = index
    g.attrs["encoding-type"] = "dataframe"
    g.attrs["encoding-version"] = "0.2.0"
    g.attrs["column-order"] = np.array([], dtype=text)
    g.create_dataset(index, data=np.array(names, dtype=object), dtype=text)


def old_frame(f, name, names):
    """A data frame as anndata before 0.7 wrote it: records with an index."""
    width = max(1, max(len(n.encode()) for n in names))
    f.create_dataset(name, data=np.array([(n.encode(),) for n in names], dtype=[("index", "S%d" % width)]))


def sparse(f, c, encoding, data_type=np.float32, index_type=np.int32, old=False):
    g = f.create_group("X")
    if old:
        g.attrs["h5sparse_format"] = encoding
        g.attrs["h5sparse_shape"] = np.array(c.shape)
    else:
        g.attrs["encoding-type"] = encoding + "_matrix"
        g.attrs["encoding-version"] = "0.1.0"
        g.attrs["shape"] = np.array(c.shape)
    g.create_dataset("data", data=c.data.astype(data_type), compression="gzip")
    g.create_dataset("indices", data=c.indices.astype(index_type))
    g.create_dataset("indptr", data=c.indptr.astype(np.int64))
    return g


with h5py.File(out, "w") as f:
    if layout == "csr":
        sparse(f, m, "csr")
        frame(f, "obs", cells)
        frame(f, "var", genes)
    elif layout == "csc":
        sparse(f, m.tocsc(), "csc", np.int64, np.int64)
        frame(f, "obs", cells, "cell_id")
        frame(f, "var", genes, "gene_ids")
    elif layout == "old":
        sparse(f, m, "csr", np.float64, np.int64, old=True)
        old_frame(f, "obs", cells)
        old_frame(f, "var", genes)
    elif layout == "dense":
        f.create_dataset("X", data=m.toarray().astype(np.uint16))
        frame(f, "obs", cells)
        frame(f, "var", genes)
    elif layout == "unsorted":
        # Compressed rows as scipy may leave them: columns out of order, a cell given twice.
        data, indices, indptr = [], [], [0]
        for i in range(m.shape[0]):
            row = m.getrow(i)
            pairs = list(zip(row.indices, row.data))[::-1]
            if pairs:
                j, v = pairs[0]
                pairs[0:1] = [(j, v - 1), (j, 1)] if v > 1 else [(j, v)]
            indices += [j for j, _ in pairs]
            data += [v for _, v in pairs]
            indptr.append(len(indices))
        c = sp.csr_matrix((np.array(data), np.array(indices), np.array(indptr)), shape=m.shape)
        sparse(f, c, "csr", np.float64)
        frame(f, "obs", cells)
        frame(f, "var", genes)
    # The faults: each file is refused.
    elif layout == "no-x":
        frame(f, "obs", cells)
    elif layout == "coo":
        g = sparse(f, m, "csr")
        g.attrs["encoding-type"] = "coo_matrix"
    elif layout == "no-shape":
        g = sparse(f, m, "csr")
        del g.attrs["shape"]
    elif layout == "three-dimensions":
        f.create_dataset("X", data=np.ones((2, 3, 4)))
    elif layout == "text-x":
        f.create_dataset("X", data=np.array([["a", "b"], ["c", "d"]], dtype=object), dtype=text)
    elif layout == "negative":
        c = m.copy()
        c.data[3] = -2
        sparse(f, c, "csr")
    elif layout == "nan":
        f.create_dataset("X", data=np.array([[1.0, np.nan], [2.0, 3.0]]))
    elif layout == "short-indptr":
        g = sparse(f, m, "csr")
        del g["indptr"]
        g.create_dataset("indptr", data=m.indptr[:-1])
    elif layout == "index-outside":
        c = m.copy()
        c.indices[0] = m.shape[1] + 5
        sparse(f, c, "csr")
    elif layout == "too-few-names":
        sparse(f, m, "csr")
        frame(f, "obs", cells[:-1])
    elif layout == "index-missing":
        sparse(f, m, "csr")
        frame(f, "obs", cells)
        f["obs"].attrs["_index"] = "barcodes"
    elif layout == "numbers-as-names":
        sparse(f, m, "csr")
        g = f.create_group("var")
        g.attrs["_index"] = "_index"
        g.create_dataset("_index", data=np.arange(m.shape[1]))
    else:
        sys.exit("no layout " + layout)
