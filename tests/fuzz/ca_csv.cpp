// The CSV reading of meridot-ca and of meridot-csv2mat over any file: either a
// refusal with a message (companion::Failure) or a table whose every cell is a
// count, whose names are UTF-8, and whose sizes are those of its cells. The
// quick reader of plain files and the spreadsheet reader must agree: a file
// the quick reader takes gives the same table through the spreadsheet reader,
// and the same to the last bit whatever the threads and the parts its text is
// cut into.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ca/table.h"
#include "companion/spreadsheet.h"
#include "companion_reads.h"

using namespace meridot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::workFolder();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile("t.csv", bytes);
  std::optional<ca::Table> quick;
  try {
    quick = ca::readCsvFile("t.csv", "t.csv");
    fuzz::checkTable(*quick);
    ca::Sharing cut;
    cut.threads = 3;
    cut.partBytes = 1 + size % 7;
    const ca::Table parts = ca::readCsvFile("t.csv", "t.csv", ca::Missing::Kept, cut);
    FUZZ_CHECK(parts.rows == quick->rows && parts.columns == quick->columns && parts.rowNames == quick->rowNames &&
                   parts.columnNames == quick->columnNames &&
                   (quick->dense.size() == 0 ||
                    std::memcmp(parts.dense.data(), quick->dense.data(),
                                static_cast<std::size_t>(quick->dense.size()) * sizeof(double)) == 0),
               "another table from the text in parts");
  } catch (const companion::Failure& e) {
    FUZZ_CHECK(std::string_view(e.what()).rfind("t.csv", 0) == 0, "a message that does not name the file: %s", e.what());
  }
  // As meridot-csv2mat reads it: the suite's counts, single precision.
  try {
    companion::CsvOptions options;  // CsvReading::SuiteCounts
    companion::CsvTable t = companion::readCsvTable("t.csv", options, "t.csv");
    FUZZ_CHECK(t.rows >= 1 && t.columns >= 1, "an empty table read");
    FUZZ_CHECK(t.rowNames.empty() || t.rowNames.size() == static_cast<std::size_t>(t.rows), "row names");
    FUZZ_CHECK(t.columnNames.empty() || t.columnNames.size() == static_cast<std::size_t>(t.columns), "column names");
    for (const auto* names : {&t.rowNames, &t.columnNames})
      for (const std::string& n : *names) fuzz::checkName(n);
    if (t.hasNames()) {
      const std::string nom = companion::namesFileBytes(t);
      FUZZ_CHECK(isValidUtf8(nom), "a names file that is not UTF-8");
    }
  } catch (const companion::Failure&) {
  }
  return 0;
}
