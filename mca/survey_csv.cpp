// The CSV survey reader: the file mapped once, cut into pieces at record
// starts, each piece counted, then read, by a thread of its own; each piece
// keeps its own dictionary of the texts of every question, and the
// dictionaries are merged into the categories at the end.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "ca/core/parallel.h"
#include "companion/support.h"
#include "mca/survey.h"

namespace meridot::mca {

namespace fs = std::filesystem;
using companion::Failure;

namespace {

// The file's bytes, mapped read-only for the reading.
class MappedFile {
 public:
  explicit MappedFile(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Failure(path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw Failure(path.string() + ": not a regular file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
      void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
      if (p == MAP_FAILED) {
        ::close(fd_);
        throw Failure(path.string() + ": " + std::strerror(errno));
      }
      data_ = static_cast<const char*>(p);
      madvise(p, size_, MADV_SEQUENTIAL);
    }
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<char*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Gives the pages of [from, to) back once they are read.
  void release(std::size_t from, std::size_t to) const {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = to / page * page;
    if (to > from) madvise(const_cast<char*>(data_) + from, to - from, MADV_DONTNEED);
  }

 private:
  int fd_ = -1;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// One record: its fields as views into the file, or into `scratch` for a
// quoted field with doubled quotes. Returns the start of the next record;
// `fields` is empty for a blank line. Throws a message for a broken quote.
const char* readRecord(const char* p, const char* end, char sep, std::vector<std::string_view>& fields,
                       std::string& scratch) {
  fields.clear();
  scratch.clear();
  if (p < end && (*p == '\n' || *p == '\r')) {
    if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    return p + 1;
  }
  scratch.reserve(static_cast<std::size_t>(end - p));
  for (;;) {
    if (p < end && *p == '"') {
      const char* q = ++p;
      bool doubled = false;
      for (;;) {
        if (p >= end) throw std::string("a quote is left open");
        if (*p == '"') {
          if (p + 1 < end && p[1] == '"') {
            doubled = true;
            p += 2;
            continue;
          }
          break;
        }
        ++p;
      }
      if (!doubled) {
        fields.emplace_back(q, static_cast<std::size_t>(p - q));
      } else {
        const std::size_t at = scratch.size();
        for (const char* c = q; c < p; ++c) {
          scratch.push_back(*c);
          if (*c == '"') ++c;
        }
        fields.emplace_back(scratch.data() + at, scratch.size() - at);
      }
      ++p;
      if (p < end && *p != sep && *p != '\n' && *p != '\r') throw std::string("text after a closing quote");
    } else {
      const char* q = p;
      while (p < end && *p != sep && *p != '\n' && *p != '\r') ++p;
      fields.emplace_back(q, static_cast<std::size_t>(p - q));
    }
    if (p >= end) return end;
    if (*p == sep) {
      ++p;
      continue;
    }
    if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    return p + 1;
  }
}

// ';', then tab, then ',' : the first found in the first line outside quotes.
char separatorOf(const char* p, const char* end) {
  bool quoted = false;
  bool semicolon = false, tab = false;
  for (; p < end && (quoted || (*p != '\n' && *p != '\r')); ++p) {
    if (*p == '"') quoted = !quoted;
    else if (!quoted && *p == ';') semicolon = true;
    else if (!quoted && *p == '\t') tab = true;
  }
  return semicolon ? ';' : tab ? '\t' : ',';
}

// Starts of the pieces: record starts about `size / pieces` bytes apart.
std::vector<std::size_t> pieceStarts(const char* data, std::size_t from, std::size_t size, int pieces) {
  std::vector<std::size_t> starts{from};
  const bool quotes = std::memchr(data + from, '"', size - from) != nullptr;
  const std::size_t step = std::max<std::size_t>(1 << 16, (size - from) / static_cast<std::size_t>(pieces) + 1);
  if (!quotes) {
    for (std::size_t at = from + step; at < size;) {
      const void* nl = std::memchr(data + at, '\n', size - at);
      if (!nl) break;
      const std::size_t next = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
      if (next < size) starts.push_back(next);
      at = next + step;
    }
  } else {
    // A quoted field may hold a line end: the record starts are found in order.
    bool quoted = false;
    std::size_t want = from + step;
    for (std::size_t at = from; at < size; ++at) {
      const char c = data[at];
      if (c == '"') quoted = !quoted;
      else if (!quoted && c == '\n' && at + 1 >= want && at + 1 < size) {
        starts.push_back(at + 1);
        want = at + 1 + step;
      }
    }
  }
  starts.push_back(size);
  return starts;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using Dictionary = std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>>;

// What one piece of the file gives: its records, its dictionaries (one per
// question read as categories), its first failure.
struct Piece {
  std::size_t begin = 0, end = 0;
  std::size_t records = 0, firstRow = 0;
  std::vector<Dictionary> dictionaries;
  std::string failure;
  std::size_t failureRecord = 0;
};

std::optional<double> numberOf(std::string_view s, char sep) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string t(s);
  if (sep == ';') std::replace(t.begin(), t.end(), ',', '.');
  double v = 0;
  const char* b = t.data();
  if (!t.empty() && t[0] == '+') ++b;
  auto [e, ec] = std::from_chars(b, t.data() + t.size(), v);
  if (ec != std::errc() || e != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

bool isMissingText(std::string_view text) { return text.empty() || text == "NA"; }

Survey readCsvSurvey(const fs::path& path, const ReadOptions& options) {
  const MappedFile file(path);
  const char* data = file.data();
  const std::size_t size = file.size();
  if (size == 0) throw Failure(path.string() + ": the file is empty");
  std::size_t from = 0;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) from = 3;
  if (size >= 2 && (std::memcmp(data, "\xFF\xFE", 2) == 0 || std::memcmp(data, "\xFE\xFF", 2) == 0))
    throw Failure(path.string() + ": UTF-16 text: save the file as UTF-8 CSV");
  const char sep = separatorOf(data + from, data + size);

  // The first record: the names of the questions.
  std::vector<std::string_view> fields;
  std::string scratch;
  const char* body = nullptr;
  try {
    body = readRecord(data + from, data + size, sep, fields, scratch);
  } catch (const std::string& why) {
    throw Failure(path.string() + ": line 1: " + why);
  }
  const std::size_t width = fields.size();
  if (width == 0 || (width == 1 && fields[0].empty())) throw Failure(path.string() + ": the first line holds no names");
  Survey survey;
  survey.source = path.string();
  std::vector<int> role(width, 0);  // 0 categories, 1 numeric, 2 identifier
  for (int c : options.numericColumns) {
    if (c < 0 || static_cast<std::size_t>(c) >= width)
      throw Failure(path.string() + ": column " + std::to_string(c + 1) + " named as numeric, but the file has " +
                    std::to_string(width) + " columns");
    role[static_cast<std::size_t>(c)] = 1;
  }
  if (options.idColumn >= 0) {
    if (static_cast<std::size_t>(options.idColumn) >= width)
      throw Failure(path.string() + ": --id-col " + std::to_string(options.idColumn + 1) + ": the file has " +
                    std::to_string(width) + " columns");
    role[static_cast<std::size_t>(options.idColumn)] = 2;
  }
  std::vector<std::size_t> questionOf(width, 0);
  int unmapped = 0;
  for (std::size_t c = 0; c < width; ++c) {
    if (role[c] == 2) continue;
    questionOf[c] = survey.questions.size();
    Question q;
    q.name = companion::textToUtf8(fields[c], unmapped);
    if (q.name.empty()) q.name = "V" + std::to_string(c + 1);
    q.numeric = role[c] == 1;
    survey.questions.push_back(std::move(q));
  }
  const std::size_t bodyAt = static_cast<std::size_t>(body - data);

  // The pieces, their records counted, then read.
  ca::WorkerPool pool(size - bodyAt > (1u << 20) ? ca::threadsFor(options.threads) : 1);
  const std::vector<std::size_t> starts = pieceStarts(data, bodyAt, size, 4 * pool.size());
  std::vector<Piece> pieces(starts.size() - 1);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    pieces[k].begin = starts[k];
    pieces[k].end = starts[k + 1];
  }
  const int count = static_cast<int>(pieces.size());
  pool.run(count, [&](int k) {
    Piece& piece = pieces[static_cast<std::size_t>(k)];
    std::vector<std::string_view> f;
    std::string s;
    try {
      for (const char* p = data + piece.begin; p < data + piece.end;) {
        p = readRecord(p, data + piece.end, sep, f, s);
        if (f.empty()) continue;
        if (f.size() != width) {
          piece.failure = std::to_string(f.size()) + " fields where the first line names " + std::to_string(width);
          piece.failureRecord = piece.records;
          return;
        }
        ++piece.records;
      }
    } catch (const std::string& why) {
      piece.failure = why;
      piece.failureRecord = piece.records;
    }
    file.release(piece.begin, piece.end);
  });
  std::size_t rows = 0;
  for (Piece& piece : pieces) {
    if (!piece.failure.empty())
      throw Failure(path.string() + ": record " + std::to_string(rows + piece.failureRecord + 1) + ": " + piece.failure);
    piece.firstRow = rows;
    rows += piece.records;
  }
  if (rows == 0) throw Failure(path.string() + ": no individuals after the line of names");
  survey.individuals = rows;
  for (Question& q : survey.questions) {
    if (q.numeric) q.values.assign(rows, 0.0);
    else q.codes.assign(rows, 0);
  }
  if (options.idColumn >= 0) survey.ids.resize(rows);

  pool.run(count, [&](int k) {
    Piece& piece = pieces[static_cast<std::size_t>(k)];
    piece.dictionaries.resize(survey.questions.size());
    std::vector<std::string_view> f;
    std::string s;
    std::size_t row = piece.firstRow;
    for (const char* p = data + piece.begin; p < data + piece.end;) {
      p = readRecord(p, data + piece.end, sep, f, s);
      if (f.empty()) continue;
      for (std::size_t c = 0; c < width; ++c) {
        const std::string_view text = f[c];
        if (role[c] == 2) {
          survey.ids[row] = std::string(text);  // made UTF-8 once every piece is read
          continue;
        }
        Question& q = survey.questions[questionOf[c]];
        if (q.numeric) {
          if (isMissingText(text)) {
            q.values[row] = std::nan("");
          } else if (auto v = numberOf(text, sep)) {
            q.values[row] = *v;
          } else if (piece.failure.empty()) {
            piece.failure = "question " + q.name + ": '" + std::string(text) + "' is not a number";
            piece.failureRecord = row - piece.firstRow;
          }
          continue;
        }
        if (isMissingText(text)) {
          q.codes[row] = missingAnswer;
          continue;
        }
        Dictionary& d = piece.dictionaries[questionOf[c]];
        auto it = d.find(text);
        if (it == d.end()) it = d.emplace(std::string(text), static_cast<std::int32_t>(d.size())).first;
        q.codes[row] = it->second;
      }
      ++row;
    }
    file.release(piece.begin, piece.end);
  });
  for (const Piece& piece : pieces)
    if (!piece.failure.empty())
      throw Failure(path.string() + ": record " + std::to_string(piece.firstRow + piece.failureRecord + 1) + ": " +
                    piece.failure);

  // The categories of each question in the byte order of their texts, and the
  // codes of each piece renumbered to them.
  std::vector<std::vector<std::vector<std::int32_t>>> renumber(pieces.size());
  for (std::size_t qi = 0; qi < survey.questions.size(); ++qi) {
    Question& q = survey.questions[qi];
    if (q.numeric) continue;
    std::map<std::string_view, std::int32_t> all;
    for (const Piece& piece : pieces)
      for (const auto& [text, code] : piece.dictionaries[qi]) all.emplace(text, 0);
    std::int32_t next = 0;
    for (auto& [text, code] : all) {
      code = next++;
      q.levels.push_back(companion::textToUtf8(text, unmapped));
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::vector<std::int32_t> to(pieces[k].dictionaries[qi].size());
      for (const auto& [text, code] : pieces[k].dictionaries[qi]) to[static_cast<std::size_t>(code)] = all[text];
      renumber[k].push_back(std::move(to));
    }
  }
  pool.run(count, [&](int k) {
    const Piece& piece = pieces[static_cast<std::size_t>(k)];
    std::size_t at = 0;
    for (Question& q : survey.questions) {
      if (q.numeric) continue;
      const std::vector<std::int32_t>& to = renumber[static_cast<std::size_t>(k)][at++];
      for (std::size_t i = piece.firstRow; i < piece.firstRow + piece.records; ++i)
        if (q.codes[i] != missingAnswer) q.codes[i] = to[static_cast<std::size_t>(q.codes[i])];
    }
  });
  for (std::string& id : survey.ids) id = companion::textToUtf8(id, unmapped);
  survey.unmappedNameBytes = unmapped;
  return survey;
}

}  // namespace meridot::mca
