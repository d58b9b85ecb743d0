"""meridot-ca's workbook (--xlsx) read back by openpyxl against the CSV files of
the same run: a sheet for each CSV file (the active and the supplementary
points apart), the same headings, every name a text cell equal to the CSV's
(never a formula), every figure a number cell holding the very double of the
CSV's figure (its shortest text, which reads back as the double of the
analysis), to the last bit; an empty cell where the CSV's field is empty."""
import sys

import openpyxl

from common import Runs, arguments

RUNS = {
    "dense, supplementary points, clusters": (
        ["children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8", "--clusters"], "children"),
    "supplementary points not placed": (["childrenNAplaces.csv", "--sup-rows", "15-18", "--sup-cols", "6-8"],
                                        "childrenNAplaces"),
    "sparse": (["corpus.mtx", "-k", "4", "--sup-cols", "1-3"], "corpus"),
    "names a spreadsheet would run, points left out": (["names.csv", "--raw", "--sup-cols", "2"], "names"),
}

# Each sheet: the CSV file (after the base), the lines of it (by their kind, or all), and the
# columns of the CSV the sheet leaves out, which must be empty on those lines.
SHEETS = {
    "eigenvalues": ("-eig.csv", None, []),
    "rows": ("-rows.csv", "active", ["kind", "outside"]),
    "columns": ("-cols.csv", "active", ["kind", "outside"]),
    "supplementary rows": ("-rows.csv", "supplementary", ["kind", "mass", "inertia", "std_", "ctr_"]),
    "supplementary columns": ("-cols.csv", "supplementary", ["kind", "mass", "inertia", "std_", "ctr_"]),
    "clusters": ("-clusters.csv", None, []),
    "cluster descriptions": ("-clusters-desc.csv", None, []),
}

TEXT_COLUMNS = {"name"}


def significantDigits(text):
    mantissa = text.lower().split("e")[0].lstrip("-").replace(".", "").lstrip("0")
    return len(mantissa.rstrip("0")) if mantissa else 1


def main():
    program, source = arguments()
    runs = Runs(program, source)
    faults = []
    exact = longest = 0
    for what, (args, base) in RUNS.items():
        runs.run(args + ["-q", "--csv", "--xlsx", "out.xlsx"])
        book = openpyxl.load_workbook(runs.path("out.xlsx"))
        expected = [s for s, (csvName, _, _) in SHEETS.items() if not csvName.startswith("-clusters") or
                    "--clusters" in args]
        if book.sheetnames != expected:
            faults.append(f"{what}: sheets {book.sheetnames}, not {expected}")
            continue
        for sheetName in expected:
            csvName, kind, leftOut = SHEETS[sheetName]
            lines = runs.csv(base + csvName)
            header, body = lines[0], lines[1:]
            if kind:
                body = [l for l in body if l[0] == kind]
            sheet = book[sheetName]
            cells = list(sheet.iter_rows())
            headings = [c.value for c in cells[0]]
            where = f"{what}, sheet {sheetName}"
            missing = [h for h in headings if h not in header]
            kept = [h for h in header if h not in headings]
            if missing or any(not any(h == l or (l.endswith("_") and h.startswith(l)) for l in leftOut) for h in kept):
                faults.append(f"{where}: headings {headings} against the CSV's {header}")
                continue
            for line in body:
                for h in kept:
                    if line[header.index(h)] not in ("", kind):
                        faults.append(f"{where}: {h} left out but not empty in the CSV: {line}")
            if len(cells) - 1 != len(body):
                faults.append(f"{where}: {len(cells) - 1} rows for the CSV's {len(body)}")
                continue
            for row, line in zip(cells[1:], body):
                for cell, h in zip(row, headings):
                    field = line[header.index(h)]
                    if h in TEXT_COLUMNS:
                        if cell.data_type != "s" or cell.value != field:
                            faults.append(f"{where}, {cell.coordinate}: {cell.data_type} {cell.value!r}, not the text {field!r}")
                        continue
                    if field == "":
                        if cell.value is not None:
                            faults.append(f"{where}, {cell.coordinate}: {cell.value!r} where the CSV has nothing")
                        continue
                    value = float(field)
                    if cell.data_type != "n" or isinstance(cell.value, bool):
                        faults.append(f"{where}, {cell.coordinate}: {cell.data_type} {cell.value!r}, not a number")
                    elif float(cell.value) == value:
                        exact += 1
                        # The figures that 16 digits would not give back.
                        longest += significantDigits(field) > 16
                    else:
                        faults.append(f"{where}, {cell.coordinate}: {cell.value!r} against the CSV's {field}")
        print(f"{what}: {', '.join(expected)}")
    print(f"figures: {exact} the CSV's double, {longest} of them of 17 significant digits")
    if longest == 0:
        faults.append("no figure of 17 significant digits compared")
    # Standard output, a named pipe: a workbook is written only as a file.
    for name, says in (("-", "cannot go to standard output"),):
        r = runs.run(["children.csv", "-q", "--xlsx", name], status=1)
        if says not in r.stderr:
            faults.append(f"--xlsx {name}: {r.stderr!r}")
    runs.close()
    if faults:
        sys.exit("\n".join(faults[:40]) + (f"\n... {len(faults) - 40} more" if len(faults) > 40 else ""))


if __name__ == "__main__":
    main()
