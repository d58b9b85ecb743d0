// readFileNumber and the end-of-file test over any file: the file channel (its
// read buffer, the end-of-text mark, a reading range as the table extension
// uses it) must give the numbers, the errors and the end that the reading rule
// gives when it is applied to the bytes directly. Every reading that is not at
// the end takes at least one byte, so a file is read to its end in at most as
// many readings as it has bytes.
//
// Input: a flags byte, two ranges of two 16-bit offsets, the number of readings
// before the second range, then the file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/arith.h"
#include "common/console.h"
#include "common/files.h"
#include "common/numbers.h"
#include "harness.h"

using namespace meridot;

namespace {

// The reading rule applied to the bytes in memory.
class Model {
 public:
  void setData(std::string_view bytes) {
    std::size_t mark = bytes.find('\x1a');
    data_ = bytes.substr(0, mark);
    pos_ = 0;
  }
  bool atEnd() const { return pos_ >= data_.size(); }

  // The value, or the error number in `code`.
  float read(int& code) {
    code = 0;
    while (peek() == ' ') ++pos_;
    if (peek() < 0) {
      code = errPastEnd;
      return 0;
    }
    std::string text;
    int c;
    while ((c = peek()) >= 0 && c != ',' && c != ' ' && c != '\r' && c != '\n' && text.size() < 255) {
      text.push_back(static_cast<char>(c));
      ++pos_;
    }
    c = peek();
    if (c == ',') {
      ++pos_;
    } else if (c == ' ') {
      ++pos_;
      while (peek() == ' ' || peek() == '\t') ++pos_;
      if (peek() == ',') {
        ++pos_;
      } else if (peek() == '\r') {
        ++pos_;
        lineFeeds();
      } else if (peek() == '\n') {
        ++pos_;
        afterLineFeed();
      }
    } else if (c == '\r') {
      ++pos_;
      lineFeeds();
    } else if (c == '\n') {
      ++pos_;
      afterLineFeed();
    }
    Real v = readNumber(text, 0).value;
    if (!std::isfinite(static_cast<float>(v))) {
      code = errOverflow;
      return 0;
    }
    return static_cast<float>(v);
  }
  std::size_t position() const { return pos_; }

 private:
  int peek() const { return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_]) : -1; }
  void lineFeeds() {
    while (peek() == '\n') ++pos_;
  }
  void afterLineFeed() {
    if (peek() == '\r' || peek() == '\n') {
      ++pos_;
      lineFeeds();
    }
  }
  std::string_view data_;
  std::size_t pos_ = 0;
};

struct Range {
  std::size_t from, to;
};

Range rangeOf(const uint8_t* b, std::size_t fileSize) {
  std::size_t from = (b[0] | b[1] << 8) % (fileSize + 2);
  std::size_t to = (b[2] | b[3] << 8) % (fileSize + 2);
  if (to < from) to = from;
  return {from, to};
}

std::string_view slice(std::string_view file, Range r) {
  if (r.from >= file.size()) return {};
  return file.substr(r.from, (r.to > file.size() ? file.size() : r.to) - r.from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t head = 10;
  if (size < head) return 0;
  const uint8_t flags = data[0];
  std::string_view file(reinterpret_cast<const char*>(data) + head, size - head);
  Range first = rangeOf(data + 1, file.size());
  Range second = rangeOf(data + 5, file.size());
  const int switchAfter = data[9];

  fuzz::clearFolder();
  fuzz::writeFile("T.MAT", file);
  FileChannels files;
  files.open(1, "T.MAT", 'I');

  Model model;
  if (flags & 1) {
    files.readRange(1, first.from, first.to);
    model.setData(slice(file, first));
  } else {
    model.setData(file);
  }

  const std::size_t limit = file.size() + 2;
  for (std::size_t reads = 0, sinceStart = 0;; ++reads, ++sinceStart) {
    FUZZ_CHECK(sinceStart <= limit, "more readings than bytes: the reading does not move on");
    if ((flags & 2) && reads == static_cast<std::size_t>(switchAfter)) {
      files.readRange(1, second.from, second.to);
      model.setData(slice(file, second));
      sinceStart = 0;
    }
    bool end = files.atEnd(1);
    FUZZ_CHECK(end == model.atEnd(), "end-of-file test %d, the bytes say %d (reading %zu)", end,
               model.atEnd(), reads);
    int wantCode;
    float want = model.read(wantCode);
    int gotCode = 0;
    float got = 0;
    try {
      got = files.readFileNumber(1);
    } catch (const ErrorStop& e) {
      gotCode = e.code;
    }
    FUZZ_CHECK(gotCode == wantCode, "reading %zu: error %d, the bytes give error %d", reads, gotCode,
               wantCode);
    FUZZ_CHECK(std::memcmp(&got, &want, sizeof got) == 0, "reading %zu: %.9g, the bytes give %.9g",
               reads, got, want);
    if (end) FUZZ_CHECK(gotCode == errPastEnd, "a reading at the end gave no error 62");
    if (gotCode == errPastEnd) break;
  }
  files.abandonAll();
  return 0;
}
