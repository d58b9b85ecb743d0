// The printed report of the analysis and the results file of coordinates.
#pragma once
#include "analysis/run.h"
#include "common/console.h"

namespace meridot {

// Prints the inertia shares, the contribution tables of the columns and the
// rows and the coordinates of every point, computing each part as it goes:
// the run must have been through computeMasses, buildCorrMatrix and jacobiEigen.
void printReport(AnalysisRun& run, Printer& printer);

// Writes tableName + ".FAC": L, C and 4 on the first line, then every row and
// column coordinate on one unbroken second line, without a final line end.
void writeResultsFile(const AnalysisRun& run, FileChannels& files);

// When the user has named the points: writes tableName + ".NOM" beside the
// results file, the names of points 1 to L + C one a line and the record of
// the table they name (common/namesfile.h). Without names nothing is written.
void writeNamesFile(const AnalysisRun& run, FileChannels& files);

}  // namespace meridot
