// The results of meridot-ca as a spreadsheet workbook (.xlsx, through
// libxlsxwriter): one sheet each for the eigenvalues, the active rows, the
// active columns, the supplementary rows and the supplementary columns, and
// with clusters the clusters and what characterises them. The headings are
// those of the CSV files; every figure is a number cell, every name a text
// cell (never a formula), every figure the very double the CSV files hold; a
// figure that is not known (a point not placed) is an empty cell.
#pragma once
#include "ca/clusters.h"
#include "ca/core/analysis.h"
#include "ca/table.h"
#include "companion/output.h"

namespace meridot::ca {

// Writes the workbook into `output` (added with companion::OutputRule::NamedFile).
// Failure, before anything is written, for a sheet larger than a workbook
// takes (1,048,576 rows, 16,384 columns), a name longer than a cell holds, or
// a write that fails.
// The sheets' figures are put to the last bit by up to `threads` threads (0: every core).
void writeWorkbook(const Table& table, const Result& result, const Clusters* clusters, companion::Output& output,
                   int threads = 1);

}  // namespace meridot::ca
