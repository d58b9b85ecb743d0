// The records of a CSV file, read a block at a time.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace meridot::companion {

// One record of a CSV file: its fields and the line it starts on.
struct CsvRecord {
  std::vector<std::string> fields;
  int line = 0;
};

// Reads a CSV file record by record, a block at a time, so that a file of any
// size takes little memory (RFC 4180: fields between separators, a field in
// double quotes may hold separators, line ends and doubled quotes). CR LF, LF
// and CR all end a record; empty lines at the end are no records. Failure for
// a quote left open or text after a closing quote.
class CsvReader {
 public:
  CsvReader(const std::filesystem::path& file, char separator, const std::string& source,
            std::size_t skip = 0);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;
  // The next record; false at the end of the file.
  bool next(CsvRecord& record);

 private:
  int peek();
  int get();
  bool readRecord(CsvRecord& record);
  int fd_ = -1;
  std::string buffer_;
  std::size_t filled_ = 0;  // bytes of the buffer read from the file
  std::size_t block_ = 0;   // the buffer's size
  std::size_t at_ = 0;
  bool end_ = false;
  char separator_;
  std::string source_;
  int line_ = 1;
  std::vector<CsvRecord> held_;  // blank records, which count only if a record follows
  std::size_t heldAt_ = 0;
};

// The bytes read at a time from a file: 1 MB, or less for a smaller file (a
// file is read several times over, its buffer made anew each time).
std::size_t blockSizeFor(int fd);

// Whether the text is blank: spaces, tabs and line ends only (or nothing).
bool isBlankText(std::string_view s);

}  // namespace meridot::companion
