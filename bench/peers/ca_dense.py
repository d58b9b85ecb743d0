# A dense table analysed the way a Python user with numpy and scipy does it:
# the standardized residuals S = Dr^-1/2 (P - r c') Dc^-1/2, the Gram matrix of
# its smaller side, scipy.linalg.eigh for its largest eigenvalues, then the
# principal coordinates. For bench/ca_bench.
#   python3 bench/peers/ca_dense.py TABLE.csv [FACTORS]
# TABLE.csv has the column names in its first row and the row names in its
# first column; it is read with pandas when it is installed, else numpy.
# Prints the time of the analysis alone (after the table is read) and the
# singular values found.
import sys
import time

import numpy as np
import scipy.linalg

path = sys.argv[1]
factors = int(sys.argv[2]) if len(sys.argv) > 2 else 10
try:
    import pandas as pd

    print("reader pandas")
    n = pd.read_csv(path, index_col=0, engine="c").to_numpy(dtype=np.float64)
except ImportError:
    print("reader numpy")
    with open(path) as f:
        width = len(f.readline().split(","))
    n = np.loadtxt(path, delimiter=",", skiprows=1, usecols=range(1, width))
started = time.perf_counter()
total = n.sum()
p = n / total
r = p.sum(axis=1)
c = p.sum(axis=0)
sr, sc = np.sqrt(r), np.sqrt(c)
s = (p - np.outer(r, c)) / sr[:, None] / sc[None, :]
over_columns = s.shape[1] <= s.shape[0]
g = s.T @ s if over_columns else s @ s.T
size = g.shape[0]
k = min(factors, size - 1)
values, vectors = scipy.linalg.eigh(g, subset_by_index=[size - k, size - 1])
order = np.argsort(values)[::-1]
sv = np.sqrt(np.maximum(values[order], 0))
vectors = vectors[:, order]
if over_columns:
    v, u = vectors, (s @ vectors) / sv
else:
    u, v = vectors, (s.T @ vectors) / sv
rows = u * sv / sr[:, None]
columns = v * sv / sc[:, None]
took = time.perf_counter() - started
print("analysis-seconds %.6f" % took)
print("singular-values", " ".join("%.17g" % x for x in sv))
