// meridot-ca's JSON results as the factor map reads them, from any bytes:
// - the reader either refuses the text (a Failure, with its message) or gives
//   points that all have the coordinates of every factor, as many eigenvalues
//   and shares as factors, the contributions and cos² of every factor or none,
//   ellipses of the factors they say, and at least one row and one column;
// - any text written as a JSON string by jsonQuoted reads back as the same
//   text, for the page (the < escaped) as for a file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/cp437.h"
#include "companion/json.h"
#include "companion/mapdata.h"
#include "companion/support.h"

using namespace meridot::companion;

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const MapData d = parseCaJson(text, "fuzz.json");
    const std::size_t k = static_cast<std::size_t>(d.factors);
    require(d.factors >= 1, "at least one factor");
    require(d.eigenvalues.size() == k && d.shares.size() == k, "an eigenvalue and a share per factor");
    require(d.rows() >= 1 && d.columns() >= 1, "rows and columns");
    for (const MapPointData& p : d.points) {
      require(p.coord.size() == k, "the coordinates of every factor");
      require(p.ctr.empty() || p.ctr.size() == k, "contributions of every factor or none");
      require(p.cos2.empty() || p.cos2.size() == k, "cos2 of every factor or none");
      require(p.ellipseMean.empty() || (p.ellipseMean.size() == static_cast<std::size_t>(d.ellipseFactors) &&
                                        p.ellipseCovariance.size() == p.ellipseMean.size() * p.ellipseMean.size()),
              "ellipses of the factors they say");
      require(meridot::isValidUtf8(p.name), "names in UTF-8");
    }
  } catch (const Failure& e) {
    require(std::string_view(e.what()).substr(0, 9) == "fuzz.json", "the message names the file");
  }
  if (meridot::isValidUtf8(text)) {
    for (bool forHtml : {false, true}) {
      const std::string quoted = jsonQuoted(text, forHtml);
      if (forHtml) require(quoted.find('<') == std::string::npos, "no < in a string for the page");
      const JsonValue v = parseJson(quoted, "quoted");
      require(v.isString() && v.text == text, "a quoted text reads back as itself");
    }
  }
  return 0;
}
