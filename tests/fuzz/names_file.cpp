// A names file (.NOM) read as the companions and the analysis read it: names
// in UTF-8 (an older line in code page 437 converted), the record only when it
// is the last line and counts the names; written again, it reads back the same.
// Every line also goes through the companions' reading and showing of names:
// UTF-8 out, and no control character where a name is shown.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/namesfile.h"
#include "companion_reads.h"

using namespace meridot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const NamesFile file = parseNamesFile(bytes);
  for (const std::string& n : file.names) {
    FUZZ_CHECK(isValidUtf8(n), "a name that is not UTF-8");
    FUZZ_CHECK(n.find('\n') == std::string::npos, "a line end in a name");
    fuzz::checkName(n);
  }
  if (file.table) {
    FUZZ_CHECK(static_cast<std::size_t>(file.table->rows) + static_cast<std::size_t>(file.table->columns) ==
                   file.names.size(),
               "a record that does not count the names");
    // A name that begins with a byte order mark loses it when read again, as
    // the mark at the start of a file is skipped; a lone CR in a name is
    // written as a blank, as any line end in a name.
    bool loneReturn = false;
    for (const std::string& n : file.names) loneReturn = loneReturn || n.find('\r') != std::string::npos;
    if (!loneReturn && (file.names.empty() || file.names[0].rfind("\xEF\xBB\xBF", 0) != 0)) {
      const NamesFile again = parseNamesFile(namesFileBytes(*file.table, file.names));
      FUZZ_CHECK(again.table == file.table && again.names == file.names, "written again, it reads back otherwise");
    }
  }
  for (std::size_t p = 0; p < bytes.size();) {
    std::size_t e = bytes.find('\n', p);
    if (e == std::string_view::npos) e = bytes.size();
    fuzz::checkName(bytes.substr(p, e - p));
    p = e + 1;
  }
  return 0;
}
