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
#include "companion/i18n.h"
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
      throw Failure(path.string() + ": " + _("not a regular file"));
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
        if (p >= end) throw std::string(_("a quote is left open"));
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
      if (p < end && *p != sep && *p != '\n' && *p != '\r') throw std::string(_("text after a closing quote"));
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

// The reading of a CSV survey, step by step: the first line (the names of
// the questions), the pieces cut and their records counted, the pieces read,
// their dictionaries merged into the categories, the codes renumbered.
class CsvReading {
 public:
  CsvReading(const fs::path& path, const ReadOptions& options) : path_(path), options_(options), file_(path) {
    data_ = file_.data();
    size_ = file_.size();
    readNames(textStart());
  }

  // Whether the records are worth threads: more than a MiB of them.
  bool large() const { return size_ - bodyAt_ > (1u << 20); }
  void cutAndCount(ca::WorkerPool& pool);
  void readPieces(ca::WorkerPool& pool);
  void renumberCategories(ca::WorkerPool& pool);
  Survey finish();

 private:
  std::size_t textStart() const;
  void readNames(std::size_t from);
  void countPiece(Piece& piece) const;
  void readPiece(Piece& piece);
  std::vector<std::vector<std::vector<std::int32_t>>> mergeDictionaries();
  Failure failure(const std::string& what) const { return Failure(path_.string() + ": " + what); }

  const fs::path& path_;
  const ReadOptions& options_;
  const MappedFile file_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  char sep_ = ',';
  std::size_t width_ = 0;           // the fields of a record
  std::vector<int> role_;           // of each column: 0 categories, 1 numeric, 2 identifier
  std::vector<std::size_t> questionOf_;  // of each column
  std::size_t bodyAt_ = 0;          // where the records begin
  Survey survey_;
  int unmapped_ = 0;
  std::vector<Piece> pieces_;
};

// Where the text begins, past a UTF-8 byte order mark; the separator found.
std::size_t CsvReading::textStart() const {
  if (size_ == 0) throw failure(_("the file is empty"));
  std::size_t from = 0;
  if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) from = 3;
  if (size_ >= 2 && (std::memcmp(data_, "\xFF\xFE", 2) == 0 || std::memcmp(data_, "\xFE\xFF", 2) == 0))
    throw failure(_("UTF-16 text: save the file as UTF-8 CSV"));
  return from;
}

// The first record: the names of the questions, and the role of each column.
void CsvReading::readNames(std::size_t from) {
  sep_ = separatorOf(data_ + from, data_ + size_);
  std::vector<std::string_view> fields;
  std::string scratch;
  const char* body = nullptr;
  try {
    body = readRecord(data_ + from, data_ + size_, sep_, fields, scratch);
  } catch (const std::string& why) {
    throw failure(companion::fill(_("line 1: {}"), {why}));
  }
  width_ = fields.size();
  if (width_ == 0 || (width_ == 1 && fields[0].empty())) throw failure(_("the first line holds no names"));
  survey_.source = path_.string();
  role_.assign(width_, 0);
  for (int c : options_.numericColumns) {
    if (c < 0 || static_cast<std::size_t>(c) >= width_)
      throw failure(companion::fill(_("column {} named as numeric, but the file has {} columns"),
                                    {std::to_string(c + 1), std::to_string(width_)}));
    role_[static_cast<std::size_t>(c)] = 1;
  }
  if (options_.idColumn >= 0) {
    if (static_cast<std::size_t>(options_.idColumn) >= width_)
      throw failure(companion::fill(_("--id-col {}: the file has {} columns"),
                                    {std::to_string(options_.idColumn + 1), std::to_string(width_)}));
    role_[static_cast<std::size_t>(options_.idColumn)] = 2;
  }
  questionOf_.assign(width_, 0);
  for (std::size_t c = 0; c < width_; ++c) {
    if (role_[c] == 2) continue;
    questionOf_[c] = survey_.questions.size();
    Question q;
    q.name = companion::textToUtf8(fields[c], unmapped_);
    if (q.name.empty()) q.name = "V" + std::to_string(c + 1);
    q.numeric = role_[c] == 1;
    survey_.questions.push_back(std::move(q));
  }
  bodyAt_ = static_cast<std::size_t>(body - data_);
}

// The records of a piece counted, each of the width of the first line.
void CsvReading::countPiece(Piece& piece) const {
  std::vector<std::string_view> f;
  std::string s;
  try {
    for (const char* p = data_ + piece.begin; p < data_ + piece.end;) {
      p = readRecord(p, data_ + piece.end, sep_, f, s);
      if (f.empty()) continue;
      if (f.size() != width_) {
        piece.failure = companion::fill(_("{} fields where the first line names {}"),
                                        {std::to_string(f.size()), std::to_string(width_)});
        piece.failureRecord = piece.records;
        return;
      }
      ++piece.records;
    }
  } catch (const std::string& why) {
    piece.failure = why;
    piece.failureRecord = piece.records;
  }
  file_.release(piece.begin, piece.end);
}

// The pieces, their records counted, and the survey sized for them.
void CsvReading::cutAndCount(ca::WorkerPool& pool) {
  const std::vector<std::size_t> starts = pieceStarts(data_, bodyAt_, size_, 4 * pool.size());
  pieces_.resize(starts.size() - 1);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    pieces_[k].begin = starts[k];
    pieces_[k].end = starts[k + 1];
  }
  pool.run(static_cast<int>(pieces_.size()), [&](int k) { countPiece(pieces_[static_cast<std::size_t>(k)]); });
  std::size_t rows = 0;
  for (Piece& piece : pieces_) {
    if (!piece.failure.empty())
      throw failure(companion::fill(_("record {}: {}"), {std::to_string(rows + piece.failureRecord + 1), piece.failure}));
    piece.firstRow = rows;
    rows += piece.records;
  }
  if (rows == 0) throw failure(_("no individuals after the line of names"));
  survey_.individuals = rows;
  for (Question& q : survey_.questions) {
    if (q.numeric) q.values.assign(rows, 0.0);
    else q.codes.assign(rows, 0);
  }
  if (options_.idColumn >= 0) survey_.ids.resize(rows);
}

// The answers of a piece's records: the numbers, and the texts coded in the
// piece's own dictionaries.
void CsvReading::readPiece(Piece& piece) {
  piece.dictionaries.resize(survey_.questions.size());
  std::vector<std::string_view> f;
  std::string s;
  std::size_t row = piece.firstRow;
  for (const char* p = data_ + piece.begin; p < data_ + piece.end;) {
    p = readRecord(p, data_ + piece.end, sep_, f, s);
    if (f.empty()) continue;
    for (std::size_t c = 0; c < width_; ++c) {
      const std::string_view text = f[c];
      if (role_[c] == 2) {
        survey_.ids[row] = std::string(text);  // made UTF-8 once every piece is read
        continue;
      }
      Question& q = survey_.questions[questionOf_[c]];
      if (q.numeric) {
        if (isMissingText(text)) {
          q.values[row] = std::nan("");
        } else if (auto v = numberOf(text, sep_)) {
          q.values[row] = *v;
        } else if (piece.failure.empty()) {
          piece.failure = companion::fill(_("question {}: '{}' is not a number"), {q.name, std::string(text)});
          piece.failureRecord = row - piece.firstRow;
        }
        continue;
      }
      if (isMissingText(text)) {
        q.codes[row] = missingAnswer;
        continue;
      }
      Dictionary& d = piece.dictionaries[questionOf_[c]];
      auto it = d.find(text);
      if (it == d.end()) it = d.emplace(std::string(text), static_cast<std::int32_t>(d.size())).first;
      q.codes[row] = it->second;
    }
    ++row;
  }
  file_.release(piece.begin, piece.end);
}

void CsvReading::readPieces(ca::WorkerPool& pool) {
  pool.run(static_cast<int>(pieces_.size()), [&](int k) { readPiece(pieces_[static_cast<std::size_t>(k)]); });
  for (const Piece& piece : pieces_)
    if (!piece.failure.empty())
      throw failure(companion::fill(_("record {}: {}"),
                                    {std::to_string(piece.firstRow + piece.failureRecord + 1), piece.failure}));
}

// The categories of each question in the byte order of their texts; for each
// piece, the new code of each of its codes, question after question.
std::vector<std::vector<std::vector<std::int32_t>>> CsvReading::mergeDictionaries() {
  std::vector<std::vector<std::vector<std::int32_t>>> renumber(pieces_.size());
  for (std::size_t qi = 0; qi < survey_.questions.size(); ++qi) {
    Question& q = survey_.questions[qi];
    if (q.numeric) continue;
    std::map<std::string_view, std::int32_t> all;
    for (const Piece& piece : pieces_)
      for (const auto& [text, code] : piece.dictionaries[qi]) all.emplace(text, 0);
    std::int32_t next = 0;
    for (auto& [text, code] : all) {
      code = next++;
      q.levels.push_back(companion::textToUtf8(text, unmapped_));
    }
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      std::vector<std::int32_t> to(pieces_[k].dictionaries[qi].size());
      for (const auto& [text, code] : pieces_[k].dictionaries[qi]) to[static_cast<std::size_t>(code)] = all[text];
      renumber[k].push_back(std::move(to));
    }
  }
  return renumber;
}

// The codes of each piece renumbered to the categories merged.
void CsvReading::renumberCategories(ca::WorkerPool& pool) {
  const std::vector<std::vector<std::vector<std::int32_t>>> renumber = mergeDictionaries();
  pool.run(static_cast<int>(pieces_.size()), [&](int k) {
    const Piece& piece = pieces_[static_cast<std::size_t>(k)];
    std::size_t at = 0;
    for (Question& q : survey_.questions) {
      if (q.numeric) continue;
      const std::vector<std::int32_t>& to = renumber[static_cast<std::size_t>(k)][at++];
      for (std::size_t i = piece.firstRow; i < piece.firstRow + piece.records; ++i)
        if (q.codes[i] != missingAnswer) q.codes[i] = to[static_cast<std::size_t>(q.codes[i])];
    }
  });
}

// The identifiers made UTF-8, and the bytes read as '?' counted.
Survey CsvReading::finish() {
  for (std::string& id : survey_.ids) id = companion::textToUtf8(id, unmapped_);
  survey_.unmappedNameBytes = unmapped_;
  return std::move(survey_);
}

}  // namespace

bool isMissingText(std::string_view text) { return text.empty() || text == "NA"; }

Survey readCsvSurvey(const fs::path& path, const ReadOptions& options) {
  CsvReading reading(path, options);
  ca::WorkerPool pool(reading.large() ? ca::threadsFor(options.threads) : 1);
  reading.cutAndCount(pool);
  reading.readPieces(pool);
  reading.renumberCategories(pool);
  return reading.finish();
}

}  // namespace meridot::mca
