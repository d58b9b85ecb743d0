// What meridot-mca writes: the report (the tables a FactoMineR user reads in
// summary.MCA), the CSV files, the JSON document (which --project reads
// back), the results and names files of the factor map, the scree plot.
#pragma once
#include <filesystem>
#include <string>

#include "companion/factormap.h"
#include "mca/analysis.h"

namespace meridot::mca {

enum class Shown { None, Benzecri, Greenacre };

struct ReportOptions {
  Shown correction = Shown::None;
  std::size_t individualLines = 10;  // the first individuals shown
};

std::string reportText(const Indicator& ind, const MCAResult& r, const ReportOptions& options);

std::string eigenvaluesCsv(const MCAResult& r);
std::string categoriesCsv(const Indicator& ind, const MCAResult& r);
std::string variablesCsv(const Indicator& ind, const MCAResult& r);
// The individuals, their lines made by `threads` threads (0: every core) a
// batch at a time and written as they are made (a survey of millions).
void writeIndividualsCsv(const Indicator& ind, const MCAResult& r, companion::Output& output, int threads);
void writeJson(const Indicator& ind, const MCAResult& r, std::ostream& out);

// The factor map's files: the categories (active, then supplementary) as its
// rows, the individuals as its columns when asked.
void writeFactorFiles(const Indicator& ind, const MCAResult& r, bool individuals, companion::Output& fac,
                      companion::Output& names);
void writeScree(const MCAResult& r, companion::ImageFormat format, companion::Output& output);

// The name of individual i (0-based): its identifier, or its number.
std::string individualName(const Indicator& ind, std::size_t i);
// Category k of a question as FactoMineR's condes and catdes name it:
// QUESTION=LEVEL, the missing answers (k past the levels, or the level NA)
// QUESTION=QUESTION.NA.
std::string categoryName(const CodedQuestion& q, std::size_t k);

}  // namespace meridot::mca
