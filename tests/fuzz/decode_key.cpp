// The key decoder over any bytes a terminal (or anything connected to the input)
// may send. A key takes at least one byte and never more than it was given;
// "need more" comes only while more bytes may follow; a key decoded before the
// rest of the input has arrived is the same key once it has arrived (a lone
// carriage return excepted: a line feed right behind it is taken with it); and
// any stream of bytes is decoded to its end, key by key.
#include <cstdint>
#include <string_view>

#include "common/keydecode.h"
#include "harness.h"

using namespace meridot;

namespace {

void checkOne(std::string_view bytes, bool final) {
  DecodeResult d = decodeKey(bytes, final);
  if (d.status == DecodeStatus::NeedMore) {
    FUZZ_CHECK(!final, "need more at the end of the input (%zu bytes)", bytes.size());
    return;
  }
  FUZZ_CHECK(d.consumed >= 1, "a key of no byte");
  FUZZ_CHECK(d.consumed <= bytes.size(), "a key of %zu bytes out of %zu", d.consumed, bytes.size());
  if (d.key.kind == KeyKind::Char)
    FUZZ_CHECK(d.key.ch >= 32 && d.key.ch <= 126, "a printable key of byte %d", d.key.ch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The input as it came: the first `split` bytes now, the others later.
  std::size_t split = 1 + data[0] % all.size();
  std::string_view early = all.substr(0, split);

  checkOne(all, true);
  checkOne(all, false);
  checkOne(early, false);
  checkOne(early, true);

  DecodeResult now = decodeKey(early, false);
  if (now.status == DecodeStatus::Key && early[0] != '\r') {
    DecodeResult later = decodeKey(all, false);
    FUZZ_CHECK(later.status == DecodeStatus::Key && later.consumed == now.consumed &&
                   later.key == now.key,
               "a key decoded from %zu bytes changed when more came (%zu then %zu bytes)", split,
               now.consumed, later.consumed);
    DecodeResult ended = decodeKey(early, true);
    FUZZ_CHECK(ended.status == DecodeStatus::Key && ended.consumed == now.consumed &&
                   ended.key == now.key,
               "a complete key changed at the end of the input");
  }

  // The whole stream, key by key, as the terminal reads it once the input has ended.
  std::string_view rest = all;
  std::size_t keys = 0;
  while (!rest.empty()) {
    DecodeResult d = decodeKey(rest, true);
    FUZZ_CHECK(d.status == DecodeStatus::Key && d.consumed >= 1 && d.consumed <= rest.size(),
               "the stream stalls with %zu bytes left", rest.size());
    rest.remove_prefix(d.consumed);
    ++keys;
  }
  FUZZ_CHECK(keys <= all.size(), "more keys than bytes");
  return 0;
}
