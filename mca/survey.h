// A survey as meridot-mca reads it: individuals x questions, each answer a
// category of its question held as a small number (never as an indicator
// table), or a number for the questions read as quantities.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace meridot::mca {

// The code of a missing answer.
inline constexpr std::int32_t missingAnswer = -1;

struct Question {
  std::string name;
  bool numeric = false;               // read as a quantity (values), not as categories (codes)
  std::vector<std::string> levels;    // the categories, code k is levels[k]
  std::vector<std::int32_t> codes;    // one per individual; missingAnswer when not answered
  std::vector<double> values;         // numeric: one per individual, NaN when not answered
  bool ordered = false;               // the order of `levels` means something (value labels of a file)
};

struct Survey {
  std::size_t individuals = 0;
  std::vector<Question> questions;
  std::vector<std::string> ids;       // the individuals' identifiers; empty: their numbers
  std::string source;                 // the file, for messages
  int unmappedNameBytes = 0;          // bytes of the names, categories and identifiers read as '?'
};

struct ReadOptions {
  int idColumn = -1;                  // 0-based column of identifiers, -1 for none
  std::vector<int> numericColumns;    // 0-based columns read as quantities
  int threads = 0;                    // 0: every core
};

// The formats read: CSV (.csv, .tsv, .txt), SPSS (.sav, .zsav, .por), Stata
// (.dta), SAS (.sas7bdat, .xpt).
enum class SurveyFormat { Csv, Spss, SpssPortable, Stata, Sas, SasTransport };
bool surveyFormatOf(const std::filesystem::path& path, SurveyFormat& format);

// Reads a survey; companion::Failure (with the file and the line or the
// column) for a file that cannot be read or is not a survey. The names of the
// questions, the categories and the identifiers are read as meridot-ca reads
// the names of a table (companion::textToUtf8): UTF-8, or else Windows-1252. Categories are
// in the byte order of their texts for a CSV file, in the order of the value
// labels (then of the values) for the files of the statistics programs.
Survey readSurvey(const std::filesystem::path& path, const ReadOptions& options);
Survey readCsvSurvey(const std::filesystem::path& path, const ReadOptions& options);
Survey readStatisticsFile(const std::filesystem::path& path, SurveyFormat format, const ReadOptions& options);

// A CSV field that counts as a missing answer: empty, or NA.
bool isMissingText(std::string_view text);

}  // namespace meridot::mca
