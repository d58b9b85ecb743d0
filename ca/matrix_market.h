// The pieces of the Matrix Market reader (ca/read_mtx.cpp, ca/read_mtx_plain.cpp):
// the opening of a file read once, then its entries read by one of the two
// readers of the body.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ca/reading.h"
#include "ca/table.h"

namespace meridot::ca {

// What stands before the entries of a coordinate table: the banner (only a
// general or symmetric table of real or integer counts is read), the comment
// lines, the sizes.
struct CoordinateHead {
  bool symmetric = false;
  std::ptrdiff_t rows = 0, columns = 0, entries = 0;
  // Where the text goes on after the sizes: its byte offset, line and column.
  std::size_t afterSizes = 0;
  long line = 0, column = 0;
  // The offset and the line of the line after that of the sizes when nothing
  // else stands on theirs; npos otherwise.
  std::size_t bodyStart = std::string_view::npos;
  long bodyLine = 0;
};

// The head of the text of a file, its faults refused (companion::Failure)
// with their place. `whole`: the text is the whole file; otherwise it is its
// beginning, and nullopt says that the head does not end within its whole lines.
std::optional<CoordinateHead> readCoordinateHead(std::string_view text, bool whole, const std::string& source);

// The head of a coordinate file read from its beginning, more of it while it
// does not end there; `whole` when that is the whole file, which text then
// holds. nullopt when the file cannot be opened or read (its fault named
// when it is read again whole).
std::optional<CoordinateHead> headOfFile(const std::filesystem::path& path, std::string& text, bool& whole,
                                         const std::string& source);

// The careful reader: the entries of the whole text after its head, word by
// word, each fault refused with its place. The readers fill a table in place:
// a compressed table is never moved, which would copy it.
void readCoordinateBody(std::string_view text, const CoordinateHead& head, const std::string& source, Table& t);

// The quick reader: a body of plain entries ("i j value" a line, plain
// numbers: see plainCoordinateEntry) read in two passes over its blocks, the
// entries of each row counted, then put in place, so that only the
// compressed rows are ever held. `bodyBytes`: the size of the body. False
// at the first thing out of the ordinary, which the careful reader then names.
bool readPlainCoordinates(reading::LineBlocks& body, std::uint64_t bodyBytes, const CoordinateHead& head,
                          WorkerPool& pool, const std::string& source, Table& t);

// A coordinate file: its head read once, its body by the quick reader when it
// is plain, else by the careful one; `source` names it in the messages.
void readMatrixMarketFile(const std::filesystem::path& path, const std::string& source, const Sharing& sharing,
                          Table& t);

}  // namespace meridot::ca
