// The item readers over any reply line: a sequence of number and text items,
// chosen by the first byte, taken from the rest as the line. The read position
// only moves forward and stays on the line; a used-up line gives 0 and the empty
// text; a number item is the number that stands after the blanks; a text item is
// a piece of the line as it was typed.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/numbers.h"
#include "harness.h"

using namespace meridot;

namespace {

bool itemBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  uint16_t ops = static_cast<uint16_t>(data[0] | data[1] << 8);
  std::string line(reinterpret_cast<const char*>(data) + 2, size - 2);
  Keyboard kb;
  kb.replyLine = line;
  kb.replyPos = 0;

  for (int k = 0; k < 16; ++k) {
    const std::size_t before = kb.replyPos;
    const bool usedUp = before >= line.size();
    if (ops >> k & 1) {
      std::string item = kb.readTextItem();
      FUZZ_CHECK(kb.replyLine == line, "the reply line was changed");
      FUZZ_CHECK(kb.replyPos >= before && kb.replyPos <= line.size(), "text item: position %zu",
                 kb.replyPos);
      if (usedUp) FUZZ_CHECK(item.empty(), "a used-up line gave a text");
      FUZZ_CHECK(item.size() <= line.size() - before, "a text longer than the rest of the line");
      FUZZ_CHECK(line.find(item, before) != std::string::npos, "a text that is not on the line");
      FUZZ_CHECK(kb.replyPos > before || usedUp, "a text item did not move on");
      // An unquoted text runs to the next comma: it holds none.
      std::size_t s = before;
      while (s < line.size() && itemBlank(line[s])) ++s;
      if (s < line.size() && line[s] != '"')
        FUZZ_CHECK(item.find(',') == std::string::npos, "an unquoted text holds a comma");
      else if (s < line.size())
        FUZZ_CHECK(item.find('"') == std::string::npos, "a quoted text holds a quote");
    } else {
      std::size_t s = before;
      while (s < line.size() && itemBlank(line[s])) ++s;
      NumberRead want = readNumber(line, s);
      float value = 0;
      bool stopped = false;
      try {
        value = kb.readNumberItem();
      } catch (const ErrorStop& e) {
        FUZZ_CHECK(e.code == errOverflow, "error %d from a number item", e.code);
        FUZZ_CHECK(!std::isfinite(static_cast<float>(want.value)), "error 6 for a number that fits");
        stopped = true;
      }
      FUZZ_CHECK(kb.replyPos >= before && kb.replyPos <= line.size(), "number item: position %zu",
                 kb.replyPos);
      if (stopped) break;  // the program ends there
      FUZZ_CHECK(value == static_cast<float>(want.value), "number item %g, the text holds %Lg", value,
                 want.value);
      if (usedUp) FUZZ_CHECK(value == 0, "a used-up line gave a number");
      FUZZ_CHECK(kb.replyPos >= want.end, "the number item stopped inside the number");
      // After the number only blanks and at most one comma are taken.
      int commas = 0;
      for (std::size_t i = want.end; i < kb.replyPos; ++i) {
        FUZZ_CHECK(itemBlank(line[i]) || line[i] == ',', "a number item took a byte %d",
                   static_cast<unsigned char>(line[i]));
        commas += line[i] == ',';
      }
      FUZZ_CHECK(commas <= 1, "a number item took %d commas", commas);
    }
  }
  return 0;
}
