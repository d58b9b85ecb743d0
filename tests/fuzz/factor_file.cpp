// A results file (.FAC) read by the map and meridot-fac2csv: a refusal with a
// message, or the counts within what the files hold and one finite coordinate
// of single precision for each of the four factors of every point, at a cost
// that follows the bytes (counts claimed beyond the file are never made room
// for). The coordinates then go to CSV as meridot-fac2csv writes them.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "companion/factors.h"
#include "companion/spreadsheet.h"
#include "companion_reads.h"

using namespace meridot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const companion::FactorFile f = companion::parseFactorFile(bytes, "T.FAC");
    FUZZ_CHECK(f.rows >= 1 && f.rows <= companion::mostFactorFileCount && f.columns >= 1 &&
                   f.columns <= companion::mostFactorFileCount,
               "counts %d and %d", f.rows, f.columns);
    FUZZ_CHECK(f.coords.size() == static_cast<std::size_t>(f.points()), "a coordinate for every point");
    FUZZ_CHECK(f.coords.size() * 8 <= size, "more points than the bytes can hold");
    for (const auto& point : f.coords)
      for (float v : point) FUZZ_CHECK(std::isfinite(v), "a coordinate that is not finite");
    companion::CoordinateCsvOptions options;
    options.separator = size % 2 ? ';' : ',';
    options.decimalComma = size % 3 == 0;
    const std::vector<std::string> names(static_cast<std::size_t>(f.points()), "=x");
    const std::string csv = companion::coordinatesCsv(f, names, options);
    std::size_t lines = 0, guarded = 0;
    for (std::size_t k = 0; k < csv.size(); ++k) {
      lines += csv[k] == '\n';
      guarded += csv.compare(k, 3, "'=x") == 0;
    }
    FUZZ_CHECK(lines == f.coords.size() + 1, "one line a point");
    FUZZ_CHECK(guarded == f.coords.size(), "every formula-like name guarded");
  } catch (const companion::Failure& e) {
    FUZZ_CHECK(std::string_view(e.what()).rfind("T.FAC: ", 0) == 0, "a message that does not name the file");
  }
  return 0;
}
