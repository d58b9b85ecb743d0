// OGMEN2 over any table file: add rows, add columns, or neither, with the count
// to add and the listing chosen by the first two input bytes. The run ends by
// starting the menu, by the error report (6, 7, 9 for counts the matrix cannot
// take, 62 for a file that ends too soon), or when the replies run out; the
// table file is then as it was, as it was with new value lines appended (rows
// being typed), or a whole table.
#include <cstdint>
#include <string>

#include "common/numbers.h"
#include "extend/ogmen2.h"
#include "harness.h"

using namespace meridot;
using namespace meridot::fuzz;

namespace {
ScriptKeys keys;
CountingPrinter printer;

const char* const countReplies[] = {"1", "2", "0", "-1", "1.5", "x", "3", "1E30"};
// A new value typed as N reads as 0; the replies left over when fewer values
// are asked for answer the questions after them with no.
constexpr const char* newValue = "N";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ProgramInput in = splitInput(data, size);
  Console& con = startOnTable(in.file, keys, printer);
  switch (in.course % 3) {
    case 0: keys.lines({"O", countReplies[in.detail % 8]}); break;        // rows
    case 1: keys.lines({"N", "O", countReplies[in.detail % 8]}); break;   // columns
    default: keys.lines({"N", "N"}); break;                               // neither
  }
  for (int k = 0; k < (in.detail >> 3) % 32; ++k) keys.line(newValue);
  // The listing one time in four: a header of many rows without columns lists
  // up to 32,767 empty lines, slow under the sanitizers.
  keys.lines({(in.course & 12) ? "N" : "O", "N"});

  Outcome out = runDialogue(con, ogmen2);
  checkProgramEnd(out, "OGMEN2", {errOverflow, errMemory, errSubscript, errPastEnd}, true);

  std::string after;
  FUZZ_CHECK(readFile("T.MAT", after), "the table file is gone");
  // Appended: the old bytes, then value lines (a number text and CR LF each).
  bool appended = after.size() >= in.file.size() && after.compare(0, in.file.size(), in.file) == 0;
  for (std::size_t p = in.file.size(); appended && p < after.size();) {
    std::size_t end = after.find("\r\n", p);
    if (end == std::string::npos) {
      appended = false;
      break;
    }
    std::string text = after.substr(p, end - p);
    NumberRead r = readNumber(text, text[0] == ' ' ? 1 : 0);
    appended = numberText(static_cast<float>(r.value)) == text;
    p = end + 2;
  }
  FUZZ_CHECK(appended || readsAsTable("T.MAT"), "the table file was left half written");
  return 0;
}
