// The text of a table file as its readers take it: blocks of whole lines,
// whatever the file is stored as. A plain file is mapped and given as one
// block; a gzip or zstd file (told by its first bytes, whatever its name) is
// decompressed as it is read, a few megabytes at a time, never held whole;
// "-" is standard input, plain or compressed.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace meridot::ca {

enum class Compression { None, Gzip, Zstd };

// The compression a file's first bytes announce (the gzip and zstd magic
// numbers, a zstd skippable frame too); None for anything else.
Compression compressionOf(std::string_view firstBytes);

// Whole lines of the text, LF ended (a CR before the LF is left in the line);
// the last line of the text may lack its line end.
struct TextBlock {
  std::string_view text;
  long firstLine = 1;  // the number (1-based) of the block's first line in the text
};

class TextSource {
 public:
  virtual ~TextSource() = default;
  // The next block, valid until the next call; nullopt at the end of the
  // text. A fault of the compressed data (corrupt, truncated, trailing bytes
  // that are no compressed data) or of the reading is a companion::Failure
  // naming the file.
  std::optional<TextBlock> next();
  // The start of the text without taking it: the first block, which next()
  // then gives (empty for an empty text).
  std::string_view peek();
  // The file's name as messages give it ("standard input" for "-").
  const std::string& name() const { return name_; }
  Compression compression() const { return compression_; }

 protected:
  TextSource(std::string name, Compression compression) : name_(std::move(name)), compression_(compression) {}
  // The next block of whole lines; an empty view at the end.
  virtual std::string_view nextLines() = 0;

 private:
  std::string name_;
  Compression compression_;
  long nextLine_ = 1;
  std::optional<std::string_view> peeked_;
};

// Opens a table file ("-": standard input) as text. blockBytes: about how
// much decompressed text a block holds (longer lines make longer blocks).
// A file that cannot be opened or read is a companion::Failure.
std::unique_ptr<TextSource> openTextSource(const std::filesystem::path& path, std::size_t blockBytes = std::size_t{4} << 20);

// Whether a path names standard input.
inline bool isStandardInput(const std::filesystem::path& path) { return path == "-"; }

// The whole text of a source, for the readers that take the text at once.
std::string wholeText(TextSource& source);

}  // namespace meridot::ca
