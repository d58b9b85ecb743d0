// VOLTRIX2: the correspondence analysis of one stored table.
#pragma once
#include <string>
#include <vector>

#include "common/console.h"
#include "analysis/run.h"

namespace meridot {

void setUpPrinter(Printer& printer);
void askTableName(Keyboard& keyboard, AnalysisRun& run);
// Opens tableName + ".MAT" and reads the counts and the values into freq.
// A table the analysis cannot treat is refused here with its message.
void loadTable(Console& con, AnalysisRun& run);
void echoTable(Printer& printer, const AnalysisRun& run);
// The names of the points kept in tableName + ".NOM", when that file names
// L + C points and, if it records its table, a table of L rows and C columns
// (its values may have been corrected since); names[0] is point 1. Otherwise
// none.
std::vector<std::string> knownPointNames(const AnalysisRun& run);
// Asks for the name of every point, in UTF-8 in pointNames. A known name is
// shown in brackets after the question, in its nearest screen form, and an
// empty reply keeps it as it is; a name typed replaces it.
void askPointNames(Console& con, AnalysisRun& run);

// The whole run, from the printer set-up to the start of the menu.
void voltrix2(Console& con);

}  // namespace meridot
