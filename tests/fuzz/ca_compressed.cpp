// The text of a table file through meridot-ca's source, as gzip, zstd or
// plain, in blocks of any size: the same text, in blocks of whole lines
// numbered from 1; a compressed file cut short always refused, a changed
// byte or bytes after the data refused or read to the same text, every
// refusal naming the file.
//
// Input: a byte of the form (plain, gzip, zstd), one of the block size, two
// of where the damage goes, one of its kind (none, cut, changed byte,
// trailing bytes), then the text.
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "ca/source.h"
#include "companion_reads.h"

using namespace meridot;

namespace {

std::string gzipped(std::string_view text) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) fuzz::fail("deflateInit2");
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fuzz::fail("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zstded(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(n)) fuzz::fail("ZSTD_compress2");
  out.resize(n);
  return out;
}

// The text of the file, each block checked; nullopt when it is refused.
std::optional<std::string> readThrough(std::size_t blockBytes) {
  try {
    std::unique_ptr<ca::TextSource> source = ca::openTextSource("t", blockBytes);
    std::string text;
    long line = 1;
    while (std::optional<ca::TextBlock> block = source->next()) {
      FUZZ_CHECK(!block->text.empty(), "an empty block");
      FUZZ_CHECK(block->firstLine == line, "block numbered %ld, not %ld", block->firstLine, line);
      FUZZ_CHECK(text.empty() || text.back() == '\n', "a block that ends within a line");
      line += static_cast<long>(std::count(block->text.begin(), block->text.end(), '\n'));
      text.append(block->text);
    }
    return text;
  } catch (const companion::Failure& e) {
    FUZZ_CHECK(std::string_view(e.what()).rfind("t: ", 0) == 0, "a message without the file: %s", e.what());
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  fuzz::workFolder();
  const int form = data[0] % 3, damage = data[4] % 4;
  const std::size_t blockBytes = 1 + data[1];
  const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  const std::string whole = form == 0 ? text : form == 1 ? gzipped(text) : zstded(text);
  const std::size_t at = whole.empty() ? 0 : (static_cast<std::size_t>(data[2]) << 8 | data[3]) % whole.size();
  std::string stored = whole;
  if (damage == 1) stored.resize(at);
  if (damage == 2 && !stored.empty()) stored[at] = static_cast<char>(stored[at] ^ 0xA5);
  if (damage == 3) stored += text.empty() ? std::string("x") : text;
  fuzz::writeFile("t", stored);
  const std::optional<std::string> read = readThrough(blockBytes);
  // Bytes without the signature of a compression are plain text, read as they are.
  const bool plain = ca::compressionOf(stored) == ca::Compression::None;
  if (plain) {
    FUZZ_CHECK(read && *read == stored, "a plain file not read as it is");
  } else if (form == 0) {
    // Plain text that opens as compressed data does: refused or read, never more.
  } else if (damage == 0) {
    FUZZ_CHECK(read && *read == text, "the compressed text not read back");
  } else if (damage == 1) {
    FUZZ_CHECK(!read, "a compressed file cut short is read");
  } else if (damage == 2) {
    FUZZ_CHECK(!read || *read == text, "a changed byte read as other text");
  } else {
    FUZZ_CHECK(!read || read->rfind(text, 0) == 0, "trailing bytes change the text before them");
  }
  return 0;
}
