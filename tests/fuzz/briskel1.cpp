// BRISKEL1 over any table file, with replies chosen by the first two input
// bytes: list or not, the row to show, the element to change (inside the table,
// out of it, or row 0 to leave), the new value, the listing of the new table,
// one more correction. Whatever the file holds, the run ends by starting the
// menu, by the error report (6, 7, 9 for counts the matrix cannot take, 62 for a
// file that ends too soon), or when the replies run out; and the table file is
// then either as it was or a whole table rewritten.
#include <cstdint>
#include <string>

#include "correct/briskel1.h"
#include "harness.h"

using namespace meridot;
using namespace meridot::fuzz;

namespace {
ScriptKeys keys;
CountingPrinter printer;

const char* const rowReplies[] = {"1", "0", "2", "-1", "3.5", "x", "40000", "1E30"};
const char* const elementReplies[] = {"1,1", "0", "2 3", "99,1", "1,99", "1", "-1,-1", "abc"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ProgramInput in = splitInput(data, size);
  Console& con = startOnTable(in.file, keys, printer);
  keys.line((in.course & 1) ? "N" : "O");
  for (int round = 0; round < 2; ++round) {
    int d = round == 0 ? in.detail : in.detail >> 3;
    keys.line(rowReplies[d % 8]);
    keys.line(elementReplies[(in.course >> 1) % 8]);
    keys.line("7");
    keys.line((in.course & 16) ? "N" : "O");
    keys.line(round == 0 ? "O" : "N");
  }
  keys.line("0");

  Outcome out = runDialogue(con, briskel1);
  checkProgramEnd(out, "BRISKEL1", {errOverflow, errMemory, errSubscript, errPastEnd}, true);
  std::string after;
  FUZZ_CHECK(readFile("T.MAT", after), "the table file is gone");
  FUZZ_CHECK(after == in.file || readsAsTable("T.MAT"), "the table file was left half written");
  return 0;
}
