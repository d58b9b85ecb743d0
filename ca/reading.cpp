/*
 * Turns words of text into checked numbers and hands large texts to parsers on several threads.
 * WordReader cuts words and keeps their line and column, which numberOf and countOf put into the
 * Failure they throw. TextBlocks and FileBlocks both go through inParts, which cuts a text at line
 * ends, so that no line is split between two parts, and runs the caller's part function on the
 * pool. The block function runs before the parts of its block, and FileBlocks finishes one block
 * before it reads the next.
 */
#include "ca/reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define MERIDOT_FAST_FLOAT 1
#endif

#include "companion/i18n.h"
#include "companion/numberform.h"
#include "companion/support.h"

namespace meridot::ca::reading {

std::string lower(std::string s) {
  // Taken as unsigned char because std::tolower is undefined for negative values, which bytes
  // above 127 can be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Quotes a token for a message: control characters become blanks, so a message stays on one line,
// and a token of 31 bytes or more is cut to 30 with dots after it.
std::string shown(std::string_view token) {
  std::string out;
  for (char c : token.substr(0, 30)) out.push_back(static_cast<unsigned char>(c) < 32 ? ' ' : c);
  return "\"" + out + (token.size() > 30 ? "...\"" : "\"");
}

std::string place(const std::string& source, long line, long column) {
  return companion::fill(_("{}: line {}, column {}"), {source, std::to_string(line), std::to_string(column)});
}

// Row and column of the cell are 0-based here and shown from 1; line and column of the text are
// shown as given.
std::string cellPlace(const std::string& source, long line, long column, std::ptrdiff_t row, std::ptrdiff_t col) {
  return companion::fill(_("{}: line {}, column {} (row {}, column {})"),
                         {source, std::to_string(line), std::to_string(column), std::to_string(row + 1),
                          std::to_string(col + 1)});
}

std::string noCountText(const std::string& where, std::string_view token, std::string_view what) {
  const char* pattern = what == "rows"      ? _("{}: {} is no count of rows")
                        : what == "columns" ? _("{}: {} is no count of columns")
                                            : _("{}: {} is no count of entries");
  return companion::fill(pattern, {where, shown(token)});
}

std::string withoutLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// Infinity is tested before the sign, so minus infinity is reported as infinite, not as negative.
// Minus zero passes.
void checkCell(double v, const std::string& where) {
  if (std::isnan(v)) throw companion::Failure(companion::fill(_("{}: NaN is no count: the table must hold counts"), {where}));
  if (std::isinf(v))
    throw companion::Failure(companion::fill(_("{}: an infinite value is no count: the table must hold counts"), {where}));
  if (v < 0)
    throw companion::Failure(companion::fill(_("{}: negative value {}: a contingency table holds counts, none below zero"),
                                             {where, companion::shortestText(static_cast<float>(v))}));
}

namespace {

// One comparison does for both bounds: a character below '0' wraps round to a large unsigned
// value, '/' to 255 for one.
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

const char* skipDigits(const char* p, const char* last) {
  while (p < last && isDigit(*p)) ++p;
  return p;
}

}  // namespace

// Takes digits, then optionally a point with digits, then optionally an exponent with digits. A
// sign in front, ".5" and "1." are refused. On false, v may already have been overwritten, so its
// value is not to be used.
bool plainDecimal(const char* first, const char* last, double& v) {
  const char* p = skipDigits(first, last);
  if (p == first) return false;
  if (p < last && *p == '.') {
    const char* after = ++p;
    if ((p = skipDigits(p, last)) == after) return false;
  }
  const char* mantissaEnd = p;
  // Setting bit 0x20 turns 'E' into 'e' and leaves 'e' alone, so one test covers both.
  if (p < last && (*p | 0x20) == 'e') {
    ++p;
    if (p < last && (*p == '-' || *p == '+')) ++p;
    const char* after = p;
    if ((p = skipDigits(p, last)) == after) return false;
  }
  if (p != last) return false;
#ifdef MERIDOT_FAST_FLOAT
  // Out of range fast_float gives infinity, and zero below the smallest
  // double: both are left to the careful readers, as from_chars leaves them.
  const auto [end, ec] = fast_float::from_chars(first, last, v);
  if (ec != std::errc() || end != last || std::isinf(v)) return false;
  // A zero is genuine only if the mantissa has no digit but 0: "0e5" passes, "1e-999" is refused.
  // The exponent's digits are left out of the search, or "0e5" would fail too.
  if (v == 0 && std::any_of(first, mantissaEnd, [](char c) { return c >= '1' && c <= '9'; })) return false;
  return true;
#else
  (void)mantissaEnd;
  const auto [end, ec] = std::from_chars(first, last, v);
  return ec == std::errc() && end == last;
#endif
}

bool WordReader::next(Word& w) {
  while (pos_ < text_.size() && isGap(text_[pos_])) advance();
  // The character 0x1A ends the text like its real end. It is not stepped over, so later calls
  // return false as well.
  if (pos_ >= text_.size() || text_[pos_] == '\x1A') return false;
  w.line = line_;
  w.column = column_;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !isGap(text_[pos_]) && text_[pos_] != '\x1A') advance();
  w.text = text_.substr(start, pos_ - start);
  return true;
}

// Stops on the line feed without passing it; the next call of next() steps over it and counts the
// line.
bool WordReader::atLineEnd() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) advance();
  return pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\x1A';
}

void WordReader::advance() {
  if (text_[pos_] == '\n') {
    ++line_;
    column_ = 1;
  } else {
    // Columns count bytes, so a tab is one column and a character of several UTF-8 bytes is
    // several.
    ++column_;
  }
  ++pos_;
}

// Tries the quick form first, then the words for NaN and infinity in either case and with a sign,
// and last the more lenient parseNumberText. NaN and infinities are returned, not refused:
// checkCell has messages of its own for them.
double numberOf(const Word& w, const std::string& source) {
  double plain = 0;
  if (plainNumber(w.text, plain)) return plain;
  const std::string l = lower(std::string(w.text));
  const std::string_view t = l;
  const std::string_view body = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
  if (body == "nan") return std::nan("");
  if (body == "inf" || body == "infinity") return t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  std::optional<double> v = companion::parseNumberText(w.text);
  if (!v) throw companion::Failure(companion::fill(_("{}: {} is not a number"), {place(source, w.line, w.column), shown(w.text)}));
  return *v;
}

std::ptrdiff_t countOf(const Word& w, const std::string& source, const char* what) {
  double v = numberOf(w, source);
  // Written as !(v >= 1) so that NaN is refused too. "3e2" passes as 300, while "0", "2.5" and
  // infinity fail.
  if (!(v >= 1) || v != std::floor(v) || v > 1e9)
    throw companion::Failure(noCountText(place(source, w.line, w.column), w.text, what));
  return static_cast<std::ptrdiff_t>(v);
}

void runParts(WorkerPool& pool, std::size_t parts, const std::function<void(int)>& part) {
  if (parts == 1) part(0);
  else pool.run(static_cast<int>(parts), part);
}

// Gives parts + 1 ascending offsets from 0 to the text's size; part k runs from cut k to cut k + 1
// and may be empty. For "aaaaaaaa\nb" in 3 parts the cuts are 0, 9, 9, 10: the first is moved from
// 3 to past the line end, and the second may not fall behind it.
std::vector<std::size_t> cutAtLineEnds(std::string_view text, std::size_t parts) {
  std::vector<std::size_t> cut{0};
  parts = std::max<std::size_t>(parts, 1);
  for (std::size_t k = 1; k < parts; ++k) {
    // Quotient and remainder are multiplied apart, since size times k could overflow.
    std::size_t at = std::max(cut.back(), text.size() / parts * k + text.size() % parts * k / parts);
    if (at > 0 && at < text.size() && text[at - 1] != '\n') {
      const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
      at = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text.data()) + 1 : text.size();
    }
    cut.push_back(at);
  }
  cut.push_back(text.size());
  return cut;
}

namespace {

struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads bytes at an offset until they are all there or the file ends: the
// bytes read, or -1 on an error.
long long readAt(int fd, char* into, std::size_t bytes, std::uint64_t at) {
  std::size_t got = 0;
  while (got < bytes) {
    // pread takes its own offset and leaves the file position alone, so several threads can share
    // the descriptor. It may return fewer bytes than asked, hence the loop.
    const ssize_t n = ::pread(fd, into + got, bytes - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

}  // namespace

std::size_t partsFor(std::size_t bytes, std::size_t threads, const Sharing& sharing) {
  const std::size_t partBytes = sharing.partBytes ? sharing.partBytes : std::size_t{1} << 20;
  // At most four parts a thread, and a single part for one thread: 10 MiB in parts of 1 MiB on 2
  // threads gives 8, not 10.
  return std::clamp<std::size_t>(bytes / partBytes, 1, threads == 1 ? 1 : 4 * threads);
}

namespace {

// A block cut into parts, parsed on the threads.
bool inParts(std::string_view text, WorkerPool& pool, std::size_t partBytes, const LineBlocks::Block& block,
             const LineBlocks::Part& part) {
  Sharing sharing;
  sharing.partBytes = partBytes;
  const std::size_t parts = partsFor(text.size(), static_cast<std::size_t>(pool.size()), sharing);
  const std::vector<std::size_t> cut = cutAtLineEnds(text, parts);
  // Called before a part starts, so the caller can make room for each part without locking.
  block(parts);
  std::atomic<bool> ok{true};
  runParts(pool, parts, [&](int k) {
    const auto p = static_cast<std::size_t>(k);
    // A part that fails does not stop the others; it only makes the result false.
    if (!part(p, text.data() + cut[p], text.data() + cut[p + 1])) ok = false;
  });
  return ok;
}

}  // namespace

TextBlocks::TextBlocks(std::string_view text, WorkerPool& pool, const Sharing& sharing)
    : text_(text), pool_(pool), partBytes_(sharing.partBytes ? sharing.partBytes : std::size_t{1} << 20) {}

bool TextBlocks::each(const Block& block, const Part& part) { return inParts(text_, pool_, partBytes_, block, part); }

int threadsForText(std::uintmax_t bytes, const Sharing& sharing) {
  if (sharing.threads > 0) return sharing.threads;
  return bytes > (std::uintmax_t{4} << 20) ? threadsFor(0) : 1;
}

// Gives nothing for what is no regular file, such as a pipe, whose size is not known beforehand,
// or when opening or reading fails.
std::optional<WholeText> readWholeRegularFile(const std::filesystem::path& path, WorkerPool& pool) {
  const ClosedAtEnd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  WholeText whole;
  const auto size = static_cast<std::size_t>(st.st_size);
  // new char[] leaves the bytes unset, which spares filling them twice; only the first whole.size
  // bytes hold text.
  whole.bytes.reset(new char[std::max<std::size_t>(size, 1)]);
  const int slices = size >= (std::size_t{4} << 20) ? pool.size() : 1;
  std::vector<long long> got(static_cast<std::size_t>(slices), 0);
  runParts(pool, static_cast<std::size_t>(slices), [&](int k) {
    const std::size_t from = size * static_cast<std::size_t>(k) / static_cast<std::size_t>(slices);
    const std::size_t to = size * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(slices);
    got[static_cast<std::size_t>(k)] = readAt(file.fd, whole.bytes.get() + from, to - from, from);
  });
  // A file cut short while it was read ends at the first slice left short.
  for (int k = 0; k < slices; ++k) {
    const std::size_t from = size * static_cast<std::size_t>(k) / static_cast<std::size_t>(slices);
    const std::size_t to = size * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(slices);
    if (got[static_cast<std::size_t>(k)] < 0) return std::nullopt;
    // With slices of 100 bytes, a second slice that got 60 gives a size of 160, and what later
    // slices read is dropped, as it would follow a gap.
    whole.size = from + static_cast<std::size_t>(got[static_cast<std::size_t>(k)]);
    if (whole.size < to) break;
  }
  return whole;
}

FileBlocks::FileBlocks(std::filesystem::path path, std::uint64_t start, WorkerPool& pool, const Sharing& sharing)
    : path_(std::move(path)),
      start_(start),
      pool_(pool),
      blockBytes_(sharing.blockBytes ? sharing.blockBytes : std::size_t{64} << 20),
      partBytes_(sharing.partBytes ? sharing.partBytes : std::size_t{1} << 20) {}

// Opens the file anew on each call and begins at start_, so a caller can make several passes. The
// pointers given to a part hold only until its block is done, because the buffer is then reused.
bool FileBlocks::each(const Block& block, const Part& part) {
  const ClosedAtEnd file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return false;
  const std::size_t threads = static_cast<std::size_t>(pool_.size());
  std::vector<char> buffer(blockBytes_);
  std::size_t held = 0;  // the bytes of a line begun in the block before
  std::uint64_t at = start_;
  for (;;) {
    // Without more room nothing could be read, the end would not be noticed and the loop would not
    // finish.
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than a block
    // The rest of the buffer read in slices, a thread each; the bytes read
    // end at the first slice the file leaves short.
    const std::size_t room = buffer.size() - held;
    // Shared out only when each thread gets at least two parts' worth: with 4 threads and parts of
    // 1 MiB, from 8 MiB of room on.
    const std::size_t slices = room >= 2 * threads * partBytes_ ? threads : 1;
    std::vector<long long> got(slices, 0);
    runParts(pool_, slices, [&](int k) {
      const std::size_t from = room * static_cast<std::size_t>(k) / slices;
      const std::size_t to = room * static_cast<std::size_t>(k + 1) / slices;
      got[static_cast<std::size_t>(k)] = readAt(file.fd, buffer.data() + held + from, to - from, at + from);
    });
    std::size_t filled = held;
    bool end = false;
    for (std::size_t k = 0; k < slices && !end; ++k) {
      if (got[k] < 0) return false;
      filled += static_cast<std::size_t>(got[k]);
      // The subtraction is the length asked of slice k. A file that ends just where the buffer
      // does is not seen as ended here; the next round reads 0 bytes and ends it, perhaps with an
      // empty block.
      end = static_cast<std::size_t>(got[k]) < room * (k + 1) / slices - room * k / slices;
    }
    at += filled - held;
    std::size_t upTo = filled;
    // Before the end of the file, only whole lines are parsed and the line begun is kept back. At
    // the end, a last line without a line end is parsed too.
    if (!end) {
      while (upTo > 0 && buffer[upTo - 1] != '\n') --upTo;
      if (upTo == 0) {
        held = filled;
        continue;
      }
    }
    if (!inParts(std::string_view(buffer.data(), upTo), pool_, partBytes_, block, part)) return false;
    if (end) return true;
    // The line begun moves to the front, where the next read continues it; the two ranges may
    // overlap, hence memmove.
    std::memmove(buffer.data(), buffer.data() + upTo, filled - upTo);
    held = filled - upTo;
  }
}

}  // namespace meridot::ca::reading
