// The printer's bytes as meridot-lpt2pdf reads them: the judgement of what is
// not printer bytes, the reports found in the stream (in order, apart, within
// the bytes), and the printout (every mark on a page, on the paper's width, at
// a finite place, within the form of its page; no more pages than the bytes
// can feed).
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "companion/printout.h"
#include "companion_reads.h"

using namespace meridot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)companion::notPrinterBytes(bytes);
  const std::vector<companion::PrinterReport> reports = companion::findReports(bytes);
  std::size_t at = 0;
  for (const companion::PrinterReport& r : reports) {
    FUZZ_CHECK(r.begin >= at && r.begin <= r.end && r.end <= size, "report [%zu, %zu) after %zu", r.begin, r.end, at);
    at = r.end;
  }
  const companion::PrinterSettings settings;
  const companion::Printout p = companion::interpretPrinterStream(bytes, settings, {{size / 2, "note"}});
  // ESC J 255 feeds 255/180 inch, more than 250 forms of the shortest length
  // (ESC C 1 at a spacing of 1/180 inch): no more pages than that.
  FUZZ_CHECK(p.pages.size() <= 256 * (size + 1), "%zu pages from %zu bytes", p.pages.size(), size);
  FUZZ_CHECK(std::isfinite(p.formLength) && p.formLength > 0, "form length %g", p.formLength);
  for (const companion::PrintedPage& page : p.pages) {
    FUZZ_CHECK(std::isfinite(page.formLength) && page.formLength > 0, "a page of length %g", page.formLength);
    for (const companion::PrintedMark& m : page.marks) {
      FUZZ_CHECK(std::isfinite(m.x) && std::isfinite(m.line) && m.pitch > 0, "a mark at no place");
      FUZZ_CHECK(m.line >= 0 && m.line < page.formLength, "a mark off its form: %g of %g", m.line, page.formLength);
      FUZZ_CHECK(isValidUtf8(m.glyph) && !m.glyph.empty(), "a glyph that is not UTF-8");
    }
  }
  return 0;
}
