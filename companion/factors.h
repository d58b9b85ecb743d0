// The results file NAME.FAC of the analysis and the names file NAME.NOM beside it.
//
// NAME.FAC: line 1 holds L, C and 4 as number texts (zone blanks between
// them) and CR LF; then, on one unbroken line without a final line end, the
// four coordinates of each row 1..L and then of each column 1..C, each a
// number text. Row i is point i, column j is point L + j.
//
// NAME.NOM: the names of points 1 to L + C, one a line, and the record of the
// table they name (common/namesfile.h).
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridot::companion {

inline constexpr int factorsInFile = 4;

// The most rows, and the most columns, a results file holds: the counts the
// record of its names file keeps (six digits), each written exactly as a
// number text of single precision. The readers take every file up to them (its
// cost follows its bytes); meridot-ca refuses to write a larger one.
inline constexpr int mostFactorFileCount = 999999;

struct FactorFile {
  int rows = 0;     // L
  int columns = 0;  // C
  // coords[k - 1][a - 1]: point k (1..L + C), factor a (1..4), the single-precision value.
  std::vector<std::array<float, factorsInFile>> coords;
  int points() const { return rows + columns; }
  bool isRow(int point) const { return point <= rows; }
};

// Reads the bytes of a results file. Everything is checked: the three counts,
// each coordinate's form, their number (a file cut short or with numbers over
// is refused), and the end of the file. Failure names `source` and says what is wrong.
FactorFile parseFactorFile(std::string_view bytes, const std::string& source);
FactorFile readFactorFile(const std::filesystem::path& path);

// The text of a results file as the suite prints it, for the programs that
// make one: the first line (the row and column counts and the four factors,
// in 14-column zones), then each coordinate, in single precision.
std::string factorFileFirstLine(std::size_t rows, std::size_t columns);
std::string factorFileNumber(double value);

// The names file beside a results file: NAME.NOM for NAME.FAC (found whatever
// the letter case of an existing file).
std::filesystem::path namesFileFor(const std::filesystem::path& factorFile);

// The names of the points of `results` (read from `factorFile`), as UTF-8,
// entry 0 for point 1: from `explicitFile` when given, otherwise from the names
// file beside `factorFile` when there is one; no names at all gives an empty
// list. The names must belong to the results: one name per point and, when
// the file records its table, that table's counts and, with NAME.MAT beside
// the results, its digest. A file beside the results that does not belong is
// not used, and `warning` says why; a file given by name that does not belong
// is a Failure. Names that cannot be checked (an older file without the
// record, or no readable NAME.MAT beside the results) are used when their
// counts fit, and `warning` says that they could not be checked.
// `recordsTheTable`, when given, is set when the names record NAME.MAT beside
// the results and its digest is theirs.
std::vector<std::string> loadPointNames(const std::filesystem::path& factorFile,
                                        const std::optional<std::filesystem::path>& explicitFile,
                                        const FactorFile& results, std::string& warning,
                                        bool* recordsTheTable = nullptr);

}  // namespace meridot::companion
