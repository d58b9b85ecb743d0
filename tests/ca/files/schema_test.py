"""meridot-ca's JSON document against its JSON Schema (ca/meridot-ca.schema.json):
the documents of runs with every kind of member valid, and documents with a
member missing, misspelt or of the wrong kind refused, so that the check can
fail."""
import copy
import json
import os
import sys

import jsonschema

from common import Runs, arguments

RUNS = {
    "dense, supplementary points": ["children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8"],
    "supplementary points not placed": ["childrenNAplaces.csv", "--sup-rows", "15-18", "--sup-cols", "6-8"],
    "ellipses": ["children.csv", "--ellipses", "--resamples", "30", "--seed", "3"],
    "clusters of the rows": ["children.csv", "--clusters"],
    "clusters of the columns": ["children.csv", "--clusters=2", "--cluster-on=cols", "--sup-rows", "15-18", "--ellipses",
                                "--resamples", "20"],
    "sparse": ["corpus.mtx", "-k", "4", "--sup-cols", "1-3"],
    "sparse, empty lines, notes": ["gaps.mtx", "--method=sparse", "-k", "3", "--sup-rows", "8"],
    "points left out, awkward names": ["names.csv"],
    "suite table, full decomposition": ["author.mat", "--method=dense"],
    "axes described": ["children.csv", "--describe-axes", "--sup-rows", "15-18", "--sup-cols", "6-8"],
}


def factorsOf(doc):
    """The lengths of every list of figures per factor: one length for the whole document."""
    lengths = set()
    for side in ("rows", "columns"):
        for p in doc[side]:
            lengths |= {len(p[m]) for m in ("coord", "std", "ctr", "cos2")}
    for side in ("supplementaryRows", "supplementaryColumns"):
        for p in doc[side]:
            lengths |= {len(p[m]) for m in ("coord", "cos2")}
    return lengths


def main():
    program, source = arguments()
    with open(os.path.join(source, "ca/meridot-ca.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    runs = Runs(program, source)
    faults = []
    documents = {}
    for what, args in RUNS.items():
        runs.run(args + ["-q", "--json", "out.json"])
        with open(runs.path("out.json"), encoding="utf-8") as f:
            doc = json.load(f)
        documents[what] = doc
        for e in validator.iter_errors(doc):
            faults.append(f"{what}: {e.json_path}: {e.message}")
        if len(factorsOf(doc)) != 1:
            faults.append(f"{what}: lists of figures of unequal lengths {sorted(factorsOf(doc))}")
        print(f"{what}: valid, members {', '.join(sorted(set(doc) - set(schema['required'])) or ['required only'])}")
    # Every member the schema knows met at least once.
    met = set().union(*documents.values())
    if met != set(schema["properties"]):
        faults.append(f"members never written by the runs: {sorted(set(schema['properties']) - met)}")
    # The same document wrong in one way each: each must be refused.
    whole = documents["clusters of the columns"]
    def without(path):
        d = copy.deepcopy(whole)
        *up, last = path
        target = d
        for k in up:
            target = target[k]
        del target[last]
        return d
    def changed(path, value):
        d = copy.deepcopy(whole)
        *up, last = path
        target = d
        for k in up:
            target = target[k]
        target[last] = value
        return d
    wrong = {
        "no rows": without(["rows"]),
        "no notes": without(["notes"]),
        "a row without its mass": without(["rows", 0, "mass"]),
        "a supplementary point without placed": without(["supplementaryRows", 0, "placed"])
        if whole["supplementaryRows"] else None,
        "an ellipse without its covariance": without(["ellipses", "columns", 0, "covariance"]),
        "a cluster without its weight": without(["clusters", "clusters", 0, "weight"]),
        "a member unknown": changed(["rowz"], []),
        "a method unknown": changed(["method"], "both"),
        "a coordinate as text": changed(["rows", 0, "coord", 0], "0.5"),
        "a point numbered from 0": changed(["columns", 0, "index"], 0),
        "a range of three numbers": changed(["emptyRows"], [[1, 2, 3]]),
    }
    for what, doc in wrong.items():
        if doc is None:
            continue
        if validator.is_valid(doc):
            faults.append(f"{what}: taken as valid")
        else:
            print(f"{what}: refused")
    runs.close()
    if faults:
        sys.exit("\n".join(faults))


if __name__ == "__main__":
    main()
