// SKIMBLE3 over any table file, on the print path or on the screen path with a
// number of further pages asked for (the first input byte chooses). The file is
// read and shown, or the run ends with the error report of the viewer: 6 for a
// count beyond 16 bits, 7 for a table beyond its space, 9 for a negative bound or
// a print row outside the table, 62 for a file that ends too soon. The table
// file is never changed.
#include <cstdint>
#include <string>

#include "harness.h"
#include "viewer/skimble3.h"

using namespace meridot;
using namespace meridot::fuzz;

namespace {
ScriptKeys keys;
CountingPrinter printer;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ProgramInput in = splitInput(data, size);
  Console& con = startOnTable(in.file, keys, printer);
  if (in.course & 1) {
    keys.line("O");  // print
  } else {
    keys.line("N");
    keys.line((in.course & 2) ? "N" : "");  // show on the screen unless N
    // Up to three more pages: a table of 16,382 rows without columns shows as
    // many empty lines a page, which is slow enough under the sanitizers.
    for (int k = 0; k < in.detail % 4; ++k) keys.line("O");
    keys.line("N");
  }
  keys.line("x");  // the key that goes back to the menu

  Outcome out = runDialogue(con, skimble3);
  checkProgramEnd(out, "SKIMBLE3", {errOverflow, errMemory, errSubscript, errPastEnd}, false);
  std::string after;
  FUZZ_CHECK(readFile("T.MAT", after) && after == in.file, "the table file changed");
  return 0;
}
