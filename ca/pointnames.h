// Supplementary points chosen by name (--sup-rows name:Paris,Lyon, or a file
// of names, one a line) rather than by number.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ca/table.h"

namespace meridot::ca {

// The names of a list "Paris,Lyon" (after its "name:"), as UTF-8; nullopt
// when a name of it is empty.
std::optional<std::vector<std::string>> parseNameList(const std::string& list);

// The names of a file, one a line, as UTF-8 (LF or CR LF, a byte order mark
// skipped, blank lines left out); a companion::Failure when it cannot be read.
std::vector<std::string> readPointNames(const std::filesystem::path& file);

// The numbers in the file (0-based) of the points of those names, among the
// names of every line of the file (`names`). A name given twice is the same
// point. Refused with a companion::Failure that names the name: a table
// without names, a name that no point has, a name that several points share.
// one, many: "row", "rows" or "column", "columns".
NumberRanges numbersOfNames(const std::vector<std::string>& wanted, const std::vector<std::string>& names,
                            const char* one, const char* many);

}  // namespace meridot::ca
