// The names file NAME.NOM beside a table NAME.MAT and its results NAME.FAC:
// the names of the points, and the record of the table they name.
//
// The file is text, one name a line, each line ended by CR LF: the names of
// points 1 to L + C (row i is point i, column j is point L + j), then one last
// line that records the table the names were given for:
//
//     # table 6 x 5, digest e6df2844b53cbe6f
//
// that is the row count L, the column count C and the digest of the table
// (below) as 16 lower-case hexadecimal digits. A last line is the record only
// when it has exactly this form and L + C is the number of lines before it;
// any other line is a name, so a file without the record (as the suite wrote
// it before) reads as names alone.
//
// The names are UTF-8. A line that is not valid UTF-8 is from an older file in
// code page 437 and is read as such (a name in code page 437 that is also
// valid UTF-8 would need a frame character before an accented letter); a
// UTF-8 byte order mark at the start is skipped. Files are always written in
// UTF-8.
//
// The digest of a table is FNV-1a, 64 bits, over the bytes of L and C, each a
// 32-bit unsigned whole number, and then of the L x C values row by row, each
// the bits of its single-precision value as stored; every number is taken
// lowest byte first. The values are those the table file gives through the
// suite's reader, so the analysis, which digests the table it has loaded, and
// a program that reads the table file again find the same digest.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/text437.h"

namespace meridot {

// Which table a names file belongs to.
struct TableRecord {
  int rows = 0;              // L
  int columns = 0;           // C
  std::uint64_t digest = 0;  // of the counts and the values
  bool operator==(const TableRecord&) const = default;
};

// The digest of a table, fed the values one at a time, row by row.
class TableDigest {
 public:
  TableDigest(int rows, int columns);
  void add(float value);
  TableRecord record() const { return TableRecord{rows_, columns_, hash_}; }

 private:
  void addWord(std::uint32_t word);
  int rows_, columns_;
  std::uint64_t hash_;
};

// The record of a table whose values are given row by row.
TableRecord recordOfTable(int rows, int columns, std::span<const float> values);

// The 16 hexadecimal digits of a digest.
std::string digestText(std::uint64_t digest);

// The record line (without its line end) and its reading; std::nullopt when
// the line does not have the form of a record.
std::string recordLine(const TableRecord& table);
std::optional<TableRecord> parseRecordLine(std::string_view line);

struct NamesFile {
  std::vector<std::string> names;    // UTF-8; names[0] is point 1
  std::optional<TableRecord> table;  // absent in a file written without it
  bool codePage437 = false;          // some line read as code page 437 (an older file)
};

// The bytes of a names file: each name on its line (a line end inside a name
// becomes a blank), then the record line.
std::string namesFileBytes(const TableRecord& table, const std::vector<std::string>& names);

// Reads the bytes of a names file: each line ended by CR LF (or LF) is a line,
// and text after the last line end one more.
NamesFile parseNamesFile(std::string_view bytes);

// Writes the names file `fileName` through the file layer on `channel` (which
// must be free), replacing an existing file when closed; errors are those of
// the file layer.
void writeNamesFile(FileChannels& files, int channel, std::string_view fileName,
                    const TableRecord& table, const std::vector<std::string>& names);

// Reads the names file `fileName` (found whatever the case of its letters);
// std::nullopt when there is none, when it is not a plain file that can be
// read, or when it is too large to be a names file.
std::optional<NamesFile> readNamesFile(std::string_view fileName);

// Reads a table file as the analysis loads it (L and C taken to the nearest
// whole number, then the values row by row) and gives its record. When the
// counts are not `rows` and `columns` the values are not read: the record then
// holds the counts found and the digest 0. Failures are the file layer's
// (ErrorStop: a missing file is error 53, a file cut short error 62).
TableRecord readTableRecord(std::string_view fileName, int rows, int columns);

}  // namespace meridot
