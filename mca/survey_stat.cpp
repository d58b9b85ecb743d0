// The files of the statistics programs (SPSS, Stata, SAS), read through
// libreadstat: each variable a question, its value labels the names of its
// categories, its declared missing values (and the system's) missing answers.
#include <readstat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "companion/i18n.h"
#include "companion/support.h"
#include "mca/survey.h"

namespace meridot::mca {

namespace fs = std::filesystem;
using companion::Failure;

namespace {

// One column as the callbacks collect it. The `text` flag decides whether `codes` and `seen` or
// `numbers` gets filled; text codes follow first appearance, so they are provisional until
// categoriesOfTexts sorts them.
struct Variable {
  std::string name, labelSet;
  bool text = false;
  std::vector<double> numbers;                       // not text: one per individual, NaN when missing
  std::vector<std::int32_t> codes;                   // text: one per individual
  std::unordered_map<std::string, std::int32_t> seen;  // text: the codes given so far
};

// What the callbacks gather during one parse, reached through their `ctx` pointer. Label sets are
// kept apart from the variables and joined to them by `labelSet` only after the parse, so the
// order in which the two arrive does not matter.
struct Reading {
  std::vector<Variable> variables;
  std::map<std::string, std::map<double, std::string>> numberLabels;     // label set -> value -> label
  std::map<std::string, std::map<std::string, std::string>> textLabels;  // label set -> text -> label
  // Stays negative until the metadata gives a count; only a positive count is used.
  long rows = -1;
  std::string error;
};

int onMetadata(readstat_metadata_t* metadata, void* ctx) {
  static_cast<Reading*>(ctx)->rows = readstat_get_row_count(metadata);
  return READSTAT_HANDLER_OK;
}

// Variables must arrive as 0, 1, 2 and so on, because onValue uses the library's index as a
// position in `variables`. A gap aborts the parse, which readStatisticsFile turns into a Failure.
int onVariable(int index, readstat_variable_t* variable, const char* labels, void* ctx) {
  Reading& r = *static_cast<Reading*>(ctx);
  if (index != static_cast<int>(r.variables.size())) return READSTAT_HANDLER_ABORT;
  Variable v;
  v.name = readstat_variable_get_name(variable);
  if (labels) v.labelSet = labels;
  v.text = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING;
  r.variables.push_back(std::move(v));
  return READSTAT_HANDLER_OK;
}

// Stores at any position, filling what was skipped: with 2 elements, a store at 4 grows the vector
// to 5, and elements 2 and 3 hold `fill`. An individual whose value is never delivered therefore
// reads as missing, not as code 0.
template <typename T>
void putAt(std::vector<T>& v, std::size_t at, T value, T fill) {
  if (v.size() <= at) v.resize(at + 1, fill);
  v[at] = value;
}

int onValue(int obs, readstat_variable_t* variable, readstat_value_t value, void* ctx) {
  Reading& r = *static_cast<Reading*>(ctx);
  Variable& v = r.variables[static_cast<std::size_t>(readstat_variable_get_index(variable))];
  const std::size_t at = static_cast<std::size_t>(obs);
  // Covers the system's missing values and those the variable itself declares missing, which is
  // why the variable is passed along.
  const bool missing = readstat_value_is_missing(value, variable) != 0;
  if (v.text) {
    const char* s = missing ? nullptr : readstat_string_value(value);
    // An empty text is a missing answer too. Unlike in the CSV reader, the text NA stays a
    // category here.
    if (!s || !*s) {
      putAt(v.codes, at, missingAnswer, missingAnswer);
      return READSTAT_HANDLER_OK;
    }
    // emplace leaves a known text's code alone and gives a new text the next free number: b, a, b
    // are coded 0, 1, 0.
    auto it = v.seen.emplace(s, static_cast<std::int32_t>(v.seen.size())).first;
    putAt(v.codes, at, it->second, missingAnswer);
  } else {
    putAt(v.numbers, at, missing ? std::nan("") : readstat_double_value(value), std::nan(""));
  }
  return READSTAT_HANDLER_OK;
}

// Files a label under its set and value; a value labelled twice in a set keeps the later label.
// Labels of values no individual holds do no harm, since the categories are built from the answers
// alone.
int onValueLabel(const char* set, readstat_value_t value, const char* label, void* ctx) {
  Reading& r = *static_cast<Reading*>(ctx);
  if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
    // System and tagged missing values are kept out: they have no ordinary number to serve as key,
    // and a NaN key would break the ordering of the map.
    r.textLabels[set][readstat_string_value(value)] = label;
  } else if (!readstat_value_is_system_missing(value) && !readstat_value_is_tagged_missing(value)) {
    r.numberLabels[set][readstat_double_value(value)] = label;
  }
  return READSTAT_HANDLER_OK;
}

// The library's words for a failure to read, in the user's language: the
// English text of those a reading meets is the library's own, taken only
// while it is word for word what the library says.
const char* readingFault(readstat_error_t status) {
  const char* english = nullptr;
  switch (status) {
    case READSTAT_ERROR_OPEN: english = N_("Unable to open file"); break;
    case READSTAT_ERROR_READ: english = N_("Unable to read from file"); break;
    case READSTAT_ERROR_MALLOC: english = N_("Unable to allocate memory"); break;
    case READSTAT_ERROR_PARSE: english = N_("Invalid file, or file has unsupported features"); break;
    case READSTAT_ERROR_UNSUPPORTED_COMPRESSION: english = N_("File has unsupported compression scheme"); break;
    case READSTAT_ERROR_UNSUPPORTED_CHARSET: english = N_("File has an unsupported character set"); break;
    case READSTAT_ERROR_COLUMN_COUNT_MISMATCH: english = N_("File did not contain the expected number of columns"); break;
    case READSTAT_ERROR_ROW_COUNT_MISMATCH: english = N_("File did not contain the expected number of rows"); break;
    case READSTAT_ERROR_ROW_WIDTH_MISMATCH: english = N_("A row in the file was not the expected length"); break;
    case READSTAT_ERROR_SEEK: english = N_("Unable to seek within file"); break;
    case READSTAT_ERROR_CONVERT: english = N_("Unable to convert string to the requested encoding"); break;
    case READSTAT_ERROR_UNSUPPORTED_FILE_FORMAT_VERSION:
      english = N_("This version of the file format is not supported");
      break;
    default: break;
  }
  const char* library = readstat_error_message(status);
  // Should the library word a message differently, or the status not be listed above, its own text
  // is shown untranslated.
  return english && std::strcmp(english, library) == 0 ? _(english) : library;
}

void onError(const char* message, void* ctx) {
  Reading& r = *static_cast<Reading*>(ctx);
  // The first message is kept; later ones do not overwrite it.
  if (r.error.empty()) r.error = message;
  while (!r.error.empty() && (r.error.back() == '\n' || r.error.back() == ' ')) r.error.pop_back();
}

// Fifteen significant digits keep whole numbers and short decimals as people write them: 1.0 gives
// 1, and 0.1 gives 0.1 where 17 digits would give 0.10000000000000001.
std::string numberName(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// A question of categories from a numeric variable: its distinct values in
// increasing order, each named by its label when it has one.
void categoriesOfNumbers(const Variable& v, const std::map<double, std::string>* labels, Question& q, int& unmapped) {
  // NaN must stay out of this map, as it has no place in its order. For the values 5, 1, 5, NaN
  // the map holds 1 and 5, coded 0 and 1, and the answers become 1, 0, 1, missingAnswer.
  std::map<double, std::int32_t> distinct;
  for (double x : v.numbers)
    if (!std::isnan(x)) distinct.emplace(x, 0);
  std::int32_t next = 0;
  // The map is walked in increasing order and each step pushes exactly one level, so code k and
  // levels[k] stay in step.
  for (auto& [x, code] : distinct) {
    code = next++;
    std::string name = numberName(x);
    if (labels) {
      // The label must sit on exactly the same double. Two values sharing one label remain two
      // categories of the same name.
      auto it = labels->find(x);
      if (it != labels->end() && !it->second.empty()) name = companion::textToUtf8(it->second, unmapped);
    }
    q.levels.push_back(name);
  }
  q.codes.resize(v.numbers.size());
  for (std::size_t i = 0; i < v.numbers.size(); ++i)
    q.codes[i] = std::isnan(v.numbers[i]) ? missingAnswer : distinct[v.numbers[i]];
  // Set with or without labels, since the levels follow the numbers either way; questions made
  // from texts keep the default, false.
  q.ordered = true;
}

// A question of categories from a text variable: its texts in byte order,
// each named by its label when it has one.
void categoriesOfTexts(const Variable& v, const std::map<std::string, std::string>* labels, Question& q, int& unmapped) {
  std::map<std::string, std::int32_t> sorted;
  for (const auto& [text, code] : v.seen) sorted.emplace(text, 0);
  // Maps a code of first appearance to its sorted code. If b was seen first and a second, `to` is
  // {1, 0}, and the codes 0, 1, 0 become 1, 0, 1.
  std::vector<std::int32_t> to(v.seen.size());
  std::int32_t next = 0;
  for (auto& [text, code] : sorted) {
    code = next++;
    std::string name = companion::textToUtf8(text, unmapped);
    if (labels) {
      // Looked up by the text as the library delivered it, before textToUtf8, because onValueLabel
      // stored its keys in that form.
      auto it = labels->find(text);
      if (it != labels->end() && !it->second.empty()) name = companion::textToUtf8(it->second, unmapped);
    }
    q.levels.push_back(name);
  }
  for (const auto& [text, code] : v.seen) to[static_cast<std::size_t>(code)] = sorted[text];
  q.codes.resize(v.codes.size());
  for (std::size_t i = 0; i < v.codes.size(); ++i)
    q.codes[i] = v.codes[i] == missingAnswer ? missingAnswer : to[static_cast<std::size_t>(v.codes[i])];
}

}  // namespace

// The parse pushes the whole file through the callbacks into `r`; only then are the columns
// checked and turned into questions, since categories need all the answers and all the label sets.
Survey readStatisticsFile(const fs::path& path, SurveyFormat format, const ReadOptions& options) {
  Reading r;
  readstat_parser_t* parser = readstat_parser_init();
  readstat_set_metadata_handler(parser, onMetadata);
  readstat_set_variable_handler(parser, onVariable);
  readstat_set_value_handler(parser, onValue);
  readstat_set_value_label_handler(parser, onValueLabel);
  readstat_set_error_handler(parser, onError);
  readstat_set_handler_character_encoding(parser, "UTF-8");
  readstat_error_t status = READSTAT_OK;
  switch (format) {
    case SurveyFormat::Spss: status = readstat_parse_sav(parser, path.c_str(), &r); break;
    case SurveyFormat::SpssPortable: status = readstat_parse_por(parser, path.c_str(), &r); break;
    case SurveyFormat::Stata: status = readstat_parse_dta(parser, path.c_str(), &r); break;
    case SurveyFormat::Sas: status = readstat_parse_sas7bdat(parser, path.c_str(), &r); break;
    case SurveyFormat::SasTransport: status = readstat_parse_xport(parser, path.c_str(), &r); break;
    // Nothing is parsed for CSV: `r` stays empty and the check for variables below throws.
    case SurveyFormat::Csv: break;
  }
  // Freed before the status is examined, so that the throw does not leak the parser.
  readstat_parser_free(parser);
  // A message from onError takes precedence over the general text for the status.
  if (status != READSTAT_OK)
    throw Failure(path.string() + ": " + (r.error.empty() ? readingFault(status) : r.error));
  std::size_t rows = 0;
  // The longest column counts, as a column can end early when its last values were not delivered;
  // the file's own count can raise the number further but not lower it.
  for (const Variable& v : r.variables) rows = std::max(rows, v.text ? v.codes.size() : v.numbers.size());
  if (r.rows > 0) rows = std::max(rows, static_cast<std::size_t>(r.rows));
  if (r.variables.empty() || rows == 0) throw Failure(path.string() + ": " + _("no individuals or no variables"));

  Survey survey;
  survey.source = path.string();
  survey.individuals = rows;
  const int width = static_cast<int>(r.variables.size());
  for (int c : options.numericColumns)
    if (c < 0 || c >= width)
      throw Failure(path.string() + ": " +
                    companion::fill(_("column {} named as numeric, but the file has {} variables"),
                                    {std::to_string(c + 1), std::to_string(width)}));
  // The default of -1 passes this test and matches no column in the loop below.
  if (options.idColumn >= width)
    throw Failure(path.string() + ": " +
                  companion::fill(_("--id-col {}: the file has {} variables"),
                                  {std::to_string(options.idColumn + 1), std::to_string(width)}));
  int unmapped = 0;
  for (int c = 0; c < width; ++c) {
    Variable& v = r.variables[static_cast<std::size_t>(c)];
    // Both vectors are brought to full length, so every question and the identifiers have one
    // entry per individual whichever vector is used.
    v.codes.resize(rows, missingAnswer);
    v.numbers.resize(rows, std::nan(""));
    const bool numeric = std::find(options.numericColumns.begin(), options.numericColumns.end(), c) !=
                         options.numericColumns.end();
    // The identifier column becomes no question, and this wins even when the column is also named
    // as numeric.
    if (c == options.idColumn) {
      survey.ids.resize(rows);
      // Each distinct text is converted once, so its unmapped bytes are counted once however many
      // individuals share it.
      std::vector<std::string> texts(v.seen.size());
      for (const auto& [text, code] : v.seen) texts[static_cast<std::size_t>(code)] = companion::textToUtf8(text, unmapped);
      for (std::size_t i = 0; i < rows; ++i)
        survey.ids[i] = v.text ? (v.codes[i] == missingAnswer ? "" : texts[static_cast<std::size_t>(v.codes[i])])
                               : (std::isnan(v.numbers[i]) ? "" : numberName(v.numbers[i]));
      continue;
    }
    Question q;
    q.name = companion::textToUtf8(v.name, unmapped);
    if (numeric) {
      if (v.text)
        throw Failure(path.string() + ": " + companion::fill(_("variable {} holds text: it cannot be numeric"), {v.name}));
      q.numeric = true;
      // The numbers are moved out, so `v.numbers` must not be read after this.
      q.values = std::move(v.numbers);
    } else if (v.text) {
      auto it = r.textLabels.find(v.labelSet);
      categoriesOfTexts(v, it == r.textLabels.end() ? nullptr : &it->second, q, unmapped);
    } else {
      auto it = r.numberLabels.find(v.labelSet);
      categoriesOfNumbers(v, it == r.numberLabels.end() ? nullptr : &it->second, q, unmapped);
    }
    survey.questions.push_back(std::move(q));
  }
  survey.unmappedNameBytes = unmapped;
  return survey;
}

// Judges by the last extension alone, ignoring case: A.SAV is SPSS, while data.csv.gz is refused.
// `format` is left untouched when the result is false.
bool surveyFormatOf(const fs::path& path, SurveyFormat& format) {
  std::string ext = path.extension().string();
  // The unsigned char matters: tolower is undefined for the negative values a plain char can take.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::map<std::string, SurveyFormat> formats = {
      {".csv", SurveyFormat::Csv},   {".tsv", SurveyFormat::Csv},          {".txt", SurveyFormat::Csv},
      {".sav", SurveyFormat::Spss},  {".zsav", SurveyFormat::Spss},        {".por", SurveyFormat::SpssPortable},
      {".dta", SurveyFormat::Stata}, {".sas7bdat", SurveyFormat::Sas},     {".xpt", SurveyFormat::SasTransport}};
  auto it = formats.find(ext);
  if (it == formats.end()) return false;
  format = it->second;
  return true;
}

// An unknown extension fails here, before the file is opened.
Survey readSurvey(const fs::path& path, const ReadOptions& options) {
  SurveyFormat format = SurveyFormat::Csv;
  if (!surveyFormatOf(path, format))
    throw Failure(path.string() + ": " +
                  _("a survey is a CSV file (.csv, .tsv, .txt), an SPSS file (.sav, .zsav, .por), a Stata file (.dta) "
                    "or a SAS file (.sas7bdat, .xpt)"));
  if (format == SurveyFormat::Csv) return readCsvSurvey(path, options);
  return readStatisticsFile(path, format, options);
}

}  // namespace meridot::mca
