"""The Python module meridot: the same figures as meridot-ca to the last bit
(one library), FactoMineR's to 1e-9, every kind of table, and its faults.

Run by ctest with PYTHONPATH at the built package, MERIDOT_CA the built
program and MERIDOT_SOURCE_DIR the source tree."""

import csv
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest

import numpy as np
import pandas as pd
import scipy.sparse as sp

import meridot

SOURCE = os.environ["MERIDOT_SOURCE_DIR"]
PEERS = os.path.join(SOURCE, "tests", "peers", "ca")
CA = os.environ.get("MERIDOT_CA", "")


def peer_figures(name, peer="FactoMineR"):
    out = {}
    with open(os.path.join(PEERS, name + "_peers.csv")) as f:
        for line in f:
            if line.startswith("#") or line.startswith("peer,"):
                continue
            p, quantity, point, factor, value = line.strip().split(",")
            if p == peer:
                out.setdefault(quantity, {})[(int(point), int(factor))] = float(value)
    return out


def same_up_to_sign(ours, theirs, tolerance):
    """Each factor's column equal to the peer's, or to its opposite."""
    ours, theirs = np.asarray(ours), np.asarray(theirs)
    for f in range(theirs.shape[1]):
        scale = max(np.abs(theirs[:, f]).max(), 1e-300)
        gap = min(np.abs(ours[:, f] - theirs[:, f]).max(), np.abs(ours[:, f] + theirs[:, f]).max())
        if gap > tolerance * scale:
            return False
    return True


class AgainstFactoMineR(unittest.TestCase):
    def test_children_with_supplementary_points(self):
        df = pd.read_csv(os.path.join(PEERS, "children.csv"), index_col=0)
        res = meridot.ca(df, dims=4, sup_rows=[14, 15, 16, 17], sup_cols=["thirty", "fifty", "more_fifty"])
        peers = peer_figures("children")
        eig = [peers["eig"][(0, f)] for f in range(1, 5)]
        np.testing.assert_allclose(res.eigenvalues, eig, rtol=1e-9)
        for ours, quantity, count in ((res.row_coord, "rowcoord", 14), (res.col_coord, "colcoord", 5),
                                      (res.row_contrib, "rowctr", 14), (res.row_cos2, "rowcos2", 14),
                                      (res.col_contrib, "colctr", 5), (res.col_cos2, "colcos2", 5)):
            theirs = np.array([[peers[quantity][(p, f)] for f in range(1, 5)] for p in range(1, count + 1)])
            self.assertTrue(same_up_to_sign(ours, theirs, 1e-9), quantity)
        sup = np.array([[peers["suprowcoord"][(p, f)] for f in range(1, 5)] for p in range(15, 19)])
        self.assertTrue(same_up_to_sign(res.row_sup_coord, sup, 1e-9))
        self.assertEqual(res.row_names[:2], ["money", "future"])
        self.assertEqual(res.col_sup_names, ["thirty", "fifty", "more_fifty"])
        frames = res.to_frames()
        self.assertEqual(list(frames["row_sup_coord"].index), ["comfort", "disagreement", "world", "to_live"])
        self.assertEqual(list(frames["eig"].columns),
                         ["eigenvalue", "percentage of variance", "cumulative percentage of variance"])
        self.assertAlmostEqual(frames["row_contrib"]["Dim 1"].sum(), 100.0, places=9)

    def test_missing_values_where_the_program_takes_them(self):
        # R's write.csv of FactoMineR's children writes NA where the
        # supplementary rows meet the supplementary columns: the same figures.
        df = pd.read_csv(os.path.join(PEERS, "children.csv"), index_col=0)
        sup = dict(dims=4, sup_rows=[14, 15, 16, 17], sup_cols=["thirty", "fifty", "more_fifty"])
        whole = meridot.ca(df, **sup)
        with_na = df.astype(float)
        with_na.iloc[14:18, 5:8] = np.nan
        res = meridot.ca(with_na, **sup)
        for key in ("eigenvalues", "row_coord", "col_coord", "row_sup_coord", "col_sup_coord", "col_sup_cos2"):
            np.testing.assert_array_equal(getattr(res, key), getattr(whole, key), key)
        # A supplementary row with a missing value among the active columns is not placed.
        with_na.iloc[15, 2] = np.nan
        res = meridot.ca(with_na, **sup)
        self.assertTrue(np.isnan(res.row_sup_coord[1]).all())
        np.testing.assert_array_equal(res.row_sup_coord[[0, 2, 3]], whole.row_sup_coord[[0, 2, 3]])
        self.assertIn("supplementary_rows_missing", [n["kind"] for n in res.notes])


@unittest.skipUnless(CA and os.path.exists(CA), "meridot-ca is not built")
class AgainstTheProgram(unittest.TestCase):
    def test_the_json_of_meridot_ca_to_the_last_bit(self):
        for name, sup in (("children", ["--sup-rows", "15-18", "--sup-cols", "6-8"]), ("author", []),
                          ("occupation", [])):
            path = os.path.join(PEERS, name + ".csv")
            doc = json.loads(subprocess.run([CA, path, "--json", "-", "-q", "--threads", "1"] + sup, check=True,
                                            capture_output=True, text=True).stdout)
            df = pd.read_csv(path, index_col=0)
            kw = {"sup_rows": [14, 15, 16, 17], "sup_cols": [5, 6, 7]} if sup else {}
            res = meridot.ca(df, threads=1, **kw)
            theirs = [e["value"] for e in doc["eigenvalues"]][: len(res.eigenvalues)]
            self.assertEqual(list(res.eigenvalues), theirs, name)
            self.assertEqual(res.chi_square, doc["chiSquare"])
            self.assertEqual(res.p_value, doc["pValue"])
            for side, points in (("row", doc["rows"]), ("col", doc["columns"])):
                self.assertEqual(len(points), len(getattr(res, side + "_index")))
                for k, point in enumerate(points):
                    self.assertEqual(getattr(res, side + "_index")[k] + 1, point["index"])
                    for key, ours in (("coord", "coord"), ("std", "std_coord"), ("ctr", "contrib"), ("cos2", "cos2")):
                        self.assertEqual(list(getattr(res, f"{side}_{ours}")[k]), point[key], (name, side, k, key))
                    self.assertEqual(getattr(res, side + "_mass")[k], point["mass"])


class Inputs(unittest.TestCase):
    table = np.array([[10, 2, 3, 0], [4, 8, 1, 0], [2, 3, 9, 0], [0, 0, 0, 0], [5, 5, 5, 7]], dtype=float)

    def test_every_kind_of_table_gives_the_same_figures(self):
        dense = meridot.ca(self.table, sup_rows=[4])
        for kind in (sp.csr_matrix, sp.csc_matrix, sp.coo_matrix, sp.lil_matrix):
            res = meridot.ca(kind(self.table), sup_rows=[4])
            np.testing.assert_allclose(res.eigenvalues, dense.eigenvalues, rtol=1e-12)
            self.assertTrue(same_up_to_sign(res.row_coord, dense.row_coord, 1e-10), kind.__name__)
            self.assertTrue(same_up_to_sign(res.row_sup_coord, dense.row_sup_coord, 1e-10), kind.__name__)
        for kind in (np.int32, np.float32, np.uint8):
            res = meridot.ca(self.table.astype(kind), sup_rows=[4])
            np.testing.assert_array_equal(res.eigenvalues, dense.eigenvalues)
        self.assertEqual(dense.zero_rows, [3])
        self.assertEqual(dense.zero_columns, [3])
        # Row 4 has part of its total in column 3, left out.
        self.assertEqual([n["kind"] for n in dense.notes], ["zero_rows", "zero_columns", "supplementary_rows_outside"])
        self.assertAlmostEqual(dense.notes[2]["shares"][0], 7 / 22, places=15)
        self.assertIn("row 4", dense.notes[0]["text"])
        np.testing.assert_array_equal(dense.row_index, [0, 1, 2])

    @staticmethod
    def groups(rows, columns, cells, seed):
        """Four groups of rows, each with its own quarter of the columns, and noise."""
        rng = np.random.default_rng(seed)
        r = rng.integers(0, rows, cells)
        own = (r % 4) * (columns // 4) + rng.integers(0, columns // 4, cells)
        c = np.where(rng.random(cells) < 0.8, own, rng.integers(0, columns, cells))
        return sp.coo_matrix((np.ones(cells), (r, c)), shape=(rows, columns))

    def test_a_sparse_table_is_never_made_dense(self):
        # 200,000 x 100,000 held whole would take 160 GB.
        res = meridot.ca(self.groups(200000, 100000, 300000, 5), dims=3)
        self.assertEqual(len(res.eigenvalues), 3)
        self.assertTrue(res.sparse_path)
        self.assertLessEqual(res.eigenvalues[0], 1.0 + 1e-12)

    def test_the_interpreter_runs_on_during_the_analysis(self):
        m = self.groups(100000, 40000, 400000, 6).tocsr()
        ticks = 0
        done = threading.Event()
        worker = threading.Thread(target=lambda: (meridot.ca(m, dims=3, threads=1), done.set()))
        start = time.monotonic()
        worker.start()
        while not done.is_set():
            ticks += 1
            time.sleep(0.001)
        worker.join()
        elapsed = time.monotonic() - start
        # Free, the loop turns about every 1.1 ms (850 a second here); with the
        # interpreter's lock held by the analysis it turns about 40 times a
        # second, before and after it.
        self.assertGreater(ticks, 0.25 * elapsed / 0.0011, f"{ticks} turns in {elapsed:.3f} s")


class Faults(unittest.TestCase):
    def test_faults_say_what_is_wrong(self):
        for table, kwargs, error, words in (
                (np.array([[1, 2], [2, 4]]), {}, meridot.AnalysisError, "rank 1"),
                (np.array([[1, -2], [2, 4]]), {}, ValueError, "none below zero"),
                (np.array([[1, 3, 2], [2, np.nan, 4], [5, 1, 1]]), {}, meridot.AnalysisError, "row 1, column 1 (from 0)"),
                (sp.csr_matrix(np.array([[1, np.nan], [2, 4]])), {}, ValueError, "finite counts"),
                (np.array([1, 2, 3]), {}, ValueError, "two dimensions"),
                (np.array([[1, 2, 3], [4, 5, 7]]), {"sup_rows": [5]}, meridot.AnalysisError, "the table has 2 rows"),
                (np.array([[1, 2, 3], [4, 5, 7]]), {"dims": 0}, ValueError, "dims"),
                (pd.DataFrame([[1, 2], [3, 1]], index=["a", "b"]), {"sup_rows": ["c"]}, KeyError, "no row named"),
                (np.array([[1, 2, 3], [4, 5, 7]]), {"sup_rows": [0, 1]}, meridot.AnalysisError, "no active row")):
            with self.assertRaises(error) as caught:
                meridot.ca(table, **kwargs)
            self.assertIn(words, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
