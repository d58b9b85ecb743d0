"""What the tests of meridot-ca's files share: the program run on the tables of
the source tree in a folder of its own, and its CSV files read back."""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

TABLES = ["tests/ca/golden/outputs/names.csv", "tests/ca/golden/outputs/gaps.mtx", "tests/readme/children.csv",
          "tests/readme/corpus.mtx", "tests/peers/ca/cases/childrenNAplaces.csv", "tests/peers/author.mat"]


class Runs:
    """A folder holding the tables, where meridot-ca runs."""

    def __init__(self, program, source):
        self.program = program
        self.folder = tempfile.mkdtemp(prefix="meridot-ca-files-")
        for t in TABLES:
            shutil.copy(os.path.join(source, t), self.folder)

    def run(self, args, status=0):
        r = subprocess.run([self.program] + args, cwd=self.folder, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        if r.returncode != status:
            sys.exit(f"meridot-ca {' '.join(args)}: exit {r.returncode}, not {status}\n{r.stderr}")
        return r

    def path(self, name):
        return os.path.join(self.folder, name)

    def csv(self, name):
        with open(self.path(name), newline="", encoding="utf-8") as f:
            return list(csv.reader(f))

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def arguments():
    args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    if "--ca" not in args or "--source" not in args:
        sys.exit(f"usage: {sys.argv[0]} --ca PROGRAM --source SOURCE_DIR")
    return args["--ca"], args["--source"]
