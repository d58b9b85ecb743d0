/*
 * Turns the bytes of a CSV file into records in three layers: peek and get hand out single bytes
 * and refill the block buffer, readRecord splits them into fields, and next holds back blank
 * records until it knows whether another record follows. The layers share the read position, the
 * line counter and the held records, so a reader goes through its file once, forwards. Bytes
 * travel as unsigned values in an int, which leaves -1 free to mean the end.
 */
#include "companion/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

bool isBlankText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The extra byte keeps the block above size 0 for an empty file: 500 bytes give a block of 501.
// Pipes, or a failed fstat, get the full 1 MB.
std::size_t blockSizeFor(int fd) {
  struct stat st;
  const std::size_t most = std::size_t{1} << 20;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) < most
             ? static_cast<std::size_t>(st.st_size) + 1
             : most;
}

CsvReader::CsvReader(const fs::path& file, char separator, const std::string& source, std::size_t skip)
    : separator_(separator), source_(source) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw Failure(source + ": " + fill(_("cannot be read ({})"), {std::strerror(errno)}));
  block_ = blockSizeFor(fd_);
  // Skipped bytes do not move the line counter. Past the end, get just returns -1 again.
  for (std::size_t k = 0; k < skip; ++k) get();
}

CsvReader::~CsvReader() {
  if (fd_ >= 0) ::close(fd_);
}

int CsvReader::peek() {
  if (at_ < filled_) return static_cast<unsigned char>(buffer_[at_]);
  if (end_) return -1;
  // Made once, and filled again without being cleared.
  if (buffer_.empty()) buffer_.resize(block_);
  ssize_t n;
  // A signal may interrupt the read before a byte arrives; that is no error, so it is tried again.
  do {
    n = ::read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw Failure(source_ + ": " + _("read error") + " (" + std::strerror(errno) + ")");
  filled_ = static_cast<std::size_t>(n);
  at_ = 0;
  if (n == 0) {
    end_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[0]);
}

int CsvReader::get() {
  int c = peek();
  if (c >= 0) ++at_;
  return c;
}

bool CsvReader::readRecord(CsvRecord& rec) {
  if (peek() < 0) return false;
  rec.fields.clear();
  rec.line = line_;
  const int sep = static_cast<unsigned char>(separator_);
  auto atLineEnd = [&](int c) { return c == '\r' || c == '\n'; };
  for (;;) {
    std::string& field = rec.fields.emplace_back();
    // Blanks before an opening quote belong to no field.
    while (peek() == ' ') field.push_back(static_cast<char>(get()));
    if (peek() == '"') {
      field.clear();
      // line_ moves on inside the field, but the message must name the line of the opening quote.
      const int opened = line_;
      get();
      for (;;) {
        int c = get();
        if (c < 0)
          throw Failure(source_ + ": " +
                        fill(_("line {}: a field opened with a double quote is never closed"), {std::to_string(opened)}));
        if (c == '"') {
          if (peek() == '"') {
            get();
            field.push_back('"');
            continue;
          }
          break;
        }
        // CR LF is counted once, at its LF; a CR alone counts by itself.
        if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
        field.push_back(static_cast<char>(c));
      }
      while (peek() == ' ') get();
      if (peek() >= 0 && peek() != sep && !atLineEnd(peek()))
        throw Failure(source_ + ": " +
                      fill(_("line {}: text after the closing double quote of a field"), {std::to_string(line_)}));
    } else {
      for (int c; (c = peek()) >= 0 && c != sep && !atLineEnd(c);) {
        if (c == '"')
          throw Failure(source_ + ": " + fill(_("line {}: a double quote inside a field that does not start with one"),
                                              {std::to_string(line_)}));
        field.push_back(static_cast<char>(get()));
      }
    }
    // A separator promises one more field, even an empty one, so "a,b," has three.
    if (peek() == sep) {
      get();
      continue;
    }
    break;
  }
  if (get() == '\r' && peek() == '\n') get();
  ++line_;
  return true;
}

bool CsvReader::next(CsvRecord& rec) {
  // A line with only a separator has two fields and so is not blank.
  auto blank = [](const CsvRecord& r) { return r.fields.size() == 1 && isBlankText(r.fields[0]); };
  if (heldAt_ < held_.size()) {
    rec = std::move(held_[heldAt_++]);
    return true;
  }
  held_.clear();
  heldAt_ = 0;
  if (!readRecord(rec)) return false;
  if (!blank(rec)) return true;
  // Empty lines count as records only when a record follows them.
  held_.push_back(std::move(rec));
  // After two blank lines and a filled one, held_ has three records: the first is returned now,
  // the others by the next two calls.
  for (CsvRecord r; readRecord(r);) {
    const bool last = !blank(r);
    held_.push_back(std::move(r));
    if (last) {
      rec = std::move(held_[0]);
      heldAt_ = 1;
      return true;
    }
  }
  held_.clear();
  return false;
}

}  // namespace meridot::companion
