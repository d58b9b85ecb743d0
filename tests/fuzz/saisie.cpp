// SAISIE over any replies to its count and value questions (one reply per line
// of the input after its first byte, which chooses a contingency or a correlation
// table). The run ends by starting the menu with a whole table written, with an
// error stop of the entry (6 for a count beyond 16 bits or a number beyond single
// precision, 7 for a table too large, 9 for a negative count), or when the typed
// replies run out; the file is then either whole or not there at all.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/files.h"
#include "entry/saisie.h"
#include "harness.h"

using namespace meridot;
using namespace meridot::fuzz;

namespace {
ScriptKeys keys;
CountingPrinter printer;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  clearFolder();
  Console& con = freshConsole(keys, printer);
  keys.keys.clear();
  const std::string name = (data[0] & 1) ? "T.MAT" : "T.COR";
  keys.line(name);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  float rows = 0, columns = 0;
  int lineNo = 0;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    keys.line(l);
    // The counts as the program reads them, for the check of the file below.
    if (lineNo < 2) {
      Keyboard kb;
      kb.replyLine.clear();
      for (char c : l)
        if (c >= 32 && c <= 126 && kb.replyLine.size() < 255) kb.replyLine.push_back(c);
      try {
        (lineNo == 0 ? rows : columns) = kb.readNumberItem();
      } catch (const ErrorStop&) {
      }
    }
    ++lineNo;
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }

  Outcome out = runDialogue(con, saisie);
  std::string written;
  bool exists = readFile(name, written);
  switch (out.end) {
    case End::Chained: {
      FUZZ_CHECK(out.program == "MERIDOT.EXE", "started %s", out.program.c_str());
      FUZZ_CHECK(exists, "the menu started without the table written");
      // The counts as typed, then exactly one value per cell entered.
      FileChannels reader;
      reader.open(1, name, 'I');
      FUZZ_CHECK(reader.readFileNumber(1) == rows, "row count changed");
      FUZZ_CHECK(reader.readFileNumber(1) == columns, "column count changed");
      long cells = 0;
      if (rows >= 1 && columns >= 1) cells = static_cast<long>(std::floor(rows)) * static_cast<long>(std::floor(columns));
      for (long k = 0; k < cells; ++k) reader.readFileNumber(1);
      FUZZ_CHECK(reader.atEnd(1), "more values than cells in the file");
      break;
    }
    case End::Error:
      FUZZ_CHECK(oneOf(out.code, {errOverflow, errMemory, errSubscript}), "error %d", out.code);
      FUZZ_CHECK(!exists, "a file left by a failed entry");
      break;
    case End::InputEnded:
      FUZZ_CHECK(!exists, "a file written before the last value");
      break;
    default:
      fail("SAISIE ended without starting the menu");
  }
  return 0;
}
