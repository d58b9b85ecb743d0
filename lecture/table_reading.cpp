/*
 * Turns the bytes of a table file into 16-bit numbers with one byte of lookahead. The parsers see
 * the data only through peek and get, which refill the buffer through fill and hide CR bytes. The
 * number readers all build on readWhole, and the byte that stops a number stays for the next call.
 * Once ended_ is set, peek keeps answering -1 until open resets it.
 */
#include "lecture/table_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"

namespace meridot::lecteur {

namespace {
constexpr int endOfText = 26;

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
}  // namespace

TextModeInput::~TextModeInput() { close(); }

TextModeInput::Opened TextModeInput::open(const std::string& name) {
  close();
  buffer_.clear();
  pos_ = 0;
  ended_ = false;
  error_ = 0;
  std::string onDisk = resolveFileName(name);
  if (onDisk.empty()) {
    error_ = ENOENT;
    return Opened::Missing;
  }
  // O_NONBLOCK: a named pipe must not hold the program up; it is refused below anyway.
  int fd = ::open(onDisk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error_ = errno;
    return error_ == ENOENT ? Opened::Missing : Opened::Refused;
  }
  struct stat st;
  // The check is made on the open descriptor, not the name, so it describes the very file that
  // will be read.
  if (fstat(fd, &st) != 0) {
    error_ = errno;
    ::close(fd);
    return Opened::Refused;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return Opened::Refused;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  return Opened::Yes;
}

int TextModeInput::close() {
  if (fd_ < 0) return 0;
  int r = ::close(fd_);
  fd_ = -1;
  // Bytes still in buffer_ are given up as well: peek answers -1 from here on.
  ended_ = true;
  return r == 0 ? 0 : -1;
}

bool TextModeInput::fill() {
  if (fd_ < 0) return false;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      // This replaces the old chunk, so fill may run only when pos_ has reached its end.
      buffer_.assign(chunk, static_cast<std::size_t>(n));
      pos_ = 0;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;  // the end of the file, or a read error: nothing more comes
  }
}

int TextModeInput::peek() {
  for (;;) {
    if (ended_) return -1;
    if (pos_ >= buffer_.size()) {
      if (!fill()) {
        ended_ = true;
        return -1;
      }
      continue;
    }
    unsigned char c = static_cast<unsigned char>(buffer_[pos_]);
    if (c == '\r') {  // text mode: CR bytes are not seen
      ++pos_;
      continue;
    }
    if (c == endOfText) {
      ended_ = true;
      return -1;
    }
    return c;
  }
}

int TextModeInput::get() {
  int c = peek();
  // peek has already stepped over any CR, so pos_ stands on the byte being returned.
  if (c >= 0) ++pos_;
  return c;
}

void skipBlanks(TextModeInput& in) {
  while (isBlank(in.peek())) in.get();
}

bool readWhole(TextModeInput& in, int16_t& value) {
  skipBlanks(in);
  bool negative = false;
  int c = in.peek();
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.get();
    c = in.peek();
  }
  if (!isDigit(c)) return false;
  uint16_t magnitude = 0;
  while (isDigit(c)) {
    // The cast keeps the low 16 bits at each digit: 70000 goes from 7000 to 70000 - 65536 = 4464.
    magnitude = static_cast<uint16_t>(magnitude * 10u + static_cast<unsigned>(c - '0'));
    in.get();
    c = in.peek();
  }
  if (negative) magnitude = static_cast<uint16_t>(0u - magnitude);
  value = static_cast<int16_t>(magnitude);
  return true;
}

void readHeader(TextModeInput& in, int16_t& ligne, int16_t& colonne) {
  if (!readWhole(in, ligne)) return;
  // No blanks are skipped here: "12 ,5" sets ligne to 12 and leaves colonne alone.
  if (in.peek() != ',') return;
  in.get();
  if (!readWhole(in, colonne)) return;
  skipBlanks(in);
}

bool readValue(TextModeInput& in, int16_t& value) {
  if (!readWhole(in, value)) return false;
  if (in.peek() == ',') in.get();
  return true;
}

bool moreToRead(TextModeInput& in) {
  skipBlanks(in);
  int c = in.peek();
  // A lone sign also answers yes; readValue then takes it and fails, so the input still moves
  // forward.
  return isDigit(c) || c == '+' || c == '-';
}

}  // namespace meridot::lecteur
