# A sparse table analysed the way a Python user with scipy does it, never
# dense: the standardized residuals S = Dr^-1/2 (P - r c') Dc^-1/2 as a
# scipy.sparse.linalg.LinearOperator (the product with Dr^-1/2 P Dc^-1/2, then
# the rank-one margin part) handed to scipy.sparse.linalg.svds, then the
# principal coordinates. For bench/ca_bench.
#   python3 bench/peers/ca_sparse.py TABLE.mtx [FACTORS [TOLERANCE]]
# TABLE.mtx is Matrix Market coordinate, read with pandas when it is installed,
# else scipy.io.mmread. Prints the time of the analysis alone (after the table
# is read) and the singular values found.
import sys
import time

import numpy as np
import scipy.sparse
import scipy.sparse.linalg

path = sys.argv[1]
factors = int(sys.argv[2]) if len(sys.argv) > 2 else 10
tolerance = float(sys.argv[3]) if len(sys.argv) > 3 else 1e-10
try:
    import pandas as pd

    print("reader pandas")
    cells = pd.read_csv(path, sep=" ", comment="%", header=None, engine="c").to_numpy()
    rows, cols = int(cells[0, 0]), int(cells[0, 1])
    x = scipy.sparse.csr_matrix(
        (cells[1:, 2].astype(np.float64), (cells[1:, 0].astype(np.int64) - 1, cells[1:, 1].astype(np.int64) - 1)),
        shape=(rows, cols))
    del cells
except ImportError:
    import scipy.io

    print("reader scipy.io")
    x = scipy.sparse.csr_matrix(scipy.io.mmread(path))
started = time.perf_counter()
total = x.sum()
sr = np.sqrt(np.asarray(x.sum(axis=1)).ravel() / total)
sk = np.sqrt(np.asarray(x.sum(axis=0)).ravel() / total)
q = scipy.sparse.diags(1 / (total * sr)) @ x @ scipy.sparse.diags(1 / sk)
q = q.tocsr()
qt = q.T.tocsr()
del x


def times(v):
    v = np.ravel(v)
    return q @ v - sr * (sk @ v)


def times_transposed(u):
    u = np.ravel(u)
    return qt @ u - sk * (sr @ u)


op = scipy.sparse.linalg.LinearOperator(q.shape, matvec=times, rmatvec=times_transposed, dtype=np.float64)
u, sv, vt = scipy.sparse.linalg.svds(op, k=factors, tol=tolerance)
order = np.argsort(sv)[::-1]
sv, u, v = sv[order], u[:, order], vt[order].T
row_coords = u * sv / sr[:, None]
column_coords = v * sv / sk[:, None]
took = time.perf_counter() - started
print("analysis-seconds %.6f" % took)
print("singular-values", " ".join("%.17g" % s for s in sv))
