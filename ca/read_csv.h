// The quick reader of plain CSV files (ca/read_csv.cpp), for the tests.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "ca/core/parallel.h"
#include "ca/table.h"

namespace meridot::ca {

// A CSV text in its plainest form: a first line of column names after an
// empty corner, then on each line a row name and its numbers (or NA, or
// nothing, for a missing value), all separated by commas; line ends LF or
// CR LF; no quotes, no other separator, no blank line within. Its lines
// shared between the threads of the pool, in parts as `sharing` cuts them.
// nullopt for any other text, which the spreadsheet reader then reads.
std::optional<Table> readPlainCsv(std::string_view bytes, const std::string& source, Missing missing,
                                  WorkerPool& pool, const Sharing& sharing);

}  // namespace meridot::ca
