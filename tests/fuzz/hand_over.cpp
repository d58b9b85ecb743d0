// The hand-over text a program finds in its environment when the previous one
// of the chain started it (or when anyone set it): any text is refused or taken
// whole, and what is taken puts the screen, the cursor, the colours and the
// printer in a state the programs can work from (the cursor on the screen, the
// printer column below its width). Saved again, it reads back the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/runtime.h"
#include "harness.h"

using namespace meridot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static Console con;
  std::optional<HandOver> taken = HandOver::decode(text);
  if (!taken) return 0;
  taken->applyTo(con);
  const std::string& pending = taken->pendingInput;
  const std::string& modes = taken->terminalModes;
  FUZZ_CHECK(con.screen.row >= 1 && con.screen.row <= screenRows, "cursor row %d", con.screen.row);
  FUZZ_CHECK(con.screen.col >= 1 && con.screen.col <= screenCols, "cursor column %d", con.screen.col);
  FUZZ_CHECK(con.printer.lineWidth >= 1 && con.printer.lineWidth <= 255, "printer width %d",
             con.printer.lineWidth);
  FUZZ_CHECK(con.printer.counter >= 0 && con.printer.counter < con.printer.lineWidth,
             "printer column %d of %d", con.printer.counter, con.printer.lineWidth);

  std::string again = HandOver::of(con, pending, modes).encode();
  Console other;
  std::optional<HandOver> back = HandOver::decode(again);
  FUZZ_CHECK(back.has_value(), "a saved hand-over is refused");
  back->applyTo(other);
  const std::string& pending2 = back->pendingInput;
  const std::string& modes2 = back->terminalModes;
  FUZZ_CHECK(other.screen.grid == con.screen.grid && other.screen.row == con.screen.row &&
                 other.screen.col == con.screen.col && other.screen.attr == con.screen.attr &&
                 other.printer.lineWidth == con.printer.lineWidth &&
                 other.printer.counter == con.printer.counter && pending2 == pending && modes2 == modes,
             "a saved hand-over reads back differently");
  FUZZ_CHECK(HandOver::of(other, pending2, modes2).encode() == again, "saving is not stable");
  return 0;
}
