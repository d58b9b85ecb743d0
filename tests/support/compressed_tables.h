// Tables as the tests of meridot-ca's inputs give them: compressed with gzip
// or zstd, read by meridot-ca in-process, and its JSON documents compared
// without the line that names the table.
#pragma once
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ca/program.h"
#include "support/companion_fixtures.h"

namespace meridot::test {

inline std::string gzipped(std::string_view text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// With the checksum of the content, as the zstd command writes it.
inline std::string zstded(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// meridot-ca run in-process with these arguments.
inline ProgramResult runMeridotCa(std::vector<std::string> args) {
  args.insert(args.begin(), "meridot-ca");
  return runCompanion([](const auto& a, auto& out, auto& err) { return ca::runCa(a, out, err); }, args);
}

// A JSON document of meridot-ca without its line naming the table.
inline std::string withoutTableLine(const std::string& json) {
  const std::size_t at = json.find("\n  \"table\": ");
  if (at == std::string::npos) return json;
  return json.substr(0, at) + json.substr(json.find('\n', at + 1));
}

}  // namespace meridot::test
