// VOLTRIX2: the correspondence analysis of one stored table.
#pragma once

#include "common/console.h"
#include "analysis/run.h"

namespace meridot {

void setUpPrinter();
void askTableName(AnalysisRun& run);
// Opens tableName + ".MAT" and reads the counts and the values into freq.
// A table the analysis cannot treat is refused here with its message.
void loadTable(AnalysisRun& run);
void echoTable(const AnalysisRun& run);
void askPointNames(AnalysisRun& run);

// The whole run, from the printer set-up to the start of the menu.
void voltrix2(Console& con);

}  // namespace meridot
