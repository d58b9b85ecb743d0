// The names of a table's rows and columns read from files of their own.
#include <string>
#include <vector>

#include "ca/reading.h"
#include "ca/table.h"
#include "common/namesfile.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using namespace reading;

// Picks out the names at the given file positions, in that order. No numbers and as many names as
// held lines means that no line was left out, so the names stay as they are. Names a, b, c with
// numbers 0, 2 become a, c; with no numbers and held 0 the list ends up empty. Each number must be
// an index into names and come once, since its name is moved out.
void keepHeldNames(std::vector<std::string>& names, const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t held) {
  if (names.empty() || (numbers.empty() && static_cast<std::ptrdiff_t>(names.size()) == held)) return;
  std::vector<std::string> kept;
  kept.reserve(numbers.size());
  for (std::ptrdiff_t n : numbers) kept.push_back(std::move(names[static_cast<std::size_t>(n)]));
  names = std::move(kept);
}

std::vector<std::string> readNameLines(const fs::path& path, int& unmapped) {
  const std::string bytes = companion::readWholeFile(path);
  std::vector<std::string> names;
  std::size_t p = 0;
  // A line end closes a name rather than opening another: "a\n\nb\n" gives "a", "" and "b", and a
  // last line without its line end still counts.
  while (p < bytes.size()) {
    std::size_t e = bytes.find('\n', p);
    if (e == std::string::npos) e = bytes.size();
    names.push_back(companion::textToUtf8(withoutLineEnd(bytes.substr(p, e - p)), unmapped));
    p = e + 1;
  }
  return names;
}

void applySuiteNames(Table& table, const fs::path& path) {
  NamesFile file = parseNamesFile(companion::readWholeFile(path));
  std::vector<std::string>& lines = file.names;
  // The names are checked against the sizes in the file, not those left after rows and columns
  // without entries are dropped.
  const std::size_t points = static_cast<std::size_t>(table.fileRows + table.fileColumns);
  if (file.table && (file.table->rows != table.fileRows || file.table->columns != table.fileColumns))
    throw companion::Failure(companion::fill(_("{}: the names of a table of {} x {}, not of this one"),
                                             {path.string(), std::to_string(file.table->rows),
                                              std::to_string(file.table->columns)}));
  // One empty name too many at the end is let go: for 3 rows and 2 columns, six names with the
  // last one empty pass as five.
  if (lines.size() == points + 1 && lines.back().empty()) lines.pop_back();
  if (lines.size() != points)
    throw companion::Failure(companion::fill(_("{}: {} names for the {} rows and columns of the table"),
                                             {path.string(), std::to_string(lines.size()), std::to_string(points)}));
  // Cleared only after the checks above, so a refused file leaves the table's names as they were.
  table.rowNames.clear();
  table.columnNames.clear();
  // Row names come first, then column names: with 3 rows and 2 columns, k = 0 to 2 are rows, 3 and
  // 4 columns.
  for (std::size_t k = 0; k < points; ++k) {
    std::string name = std::move(lines[k]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    (k < static_cast<std::size_t>(table.fileRows) ? table.rowNames : table.columnNames).push_back(std::move(name));
  }
}

}  // namespace meridot::ca
