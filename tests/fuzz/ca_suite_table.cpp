// A table file of the suite read by meridot-ca in double precision, and a names
// file beside it: the input is the table file, then (after the first NUL byte)
// the names file. Either a refusal with a message or a table of counts whose
// sizes are those of its cells, at a cost that follows the bytes (a table
// declared larger than the file can hold is never made); names taken from the
// names file are UTF-8, one for every row and column.
#include <cstdint>
#include <string>
#include <string_view>

#include "ca/table.h"
#include "companion_reads.h"

using namespace meridot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::workFolder();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string table(input.substr(0, cut));
  try {
    ca::Table t = ca::readSuiteTable(table, "T.MAT");
    fuzz::checkTable(t);
    FUZZ_CHECK(!t.sparse && t.rowNumbers.empty() && t.columnNumbers.empty(), "a table file is held whole");
    if (cut != std::string_view::npos) {
      fuzz::writeFile("T.NOM", input.substr(cut + 1));
      try {
        ca::applySuiteNames(t, "T.NOM");
        FUZZ_CHECK(static_cast<std::ptrdiff_t>(t.rowNames.size()) == t.rows &&
                       static_cast<std::ptrdiff_t>(t.columnNames.size()) == t.columns,
                   "names for every point");
        fuzz::checkTable(t);
      } catch (const companion::Failure&) {
      }
    }
  } catch (const companion::Failure& e) {
    FUZZ_CHECK(std::string_view(e.what()).rfind("T.MAT", 0) == 0, "a message that does not name the file: %s", e.what());
  }
  return 0;
}
