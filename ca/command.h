// The command line of meridot-ca read: what it asks for, checked, before
// the run reads the table (program.cpp), and the help it shows.
#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ca/cellfiles.h"
#include "ca/clusters.h"
#include "ca/core/analysis.h"
#include "ca/core/ellipses.h"
#include "ca/output.h"
#include "ca/table.h"
#include "companion/support.h"

namespace meridot::ca {

inline const char* const program = "meridot-ca";

// The text of --help, marked for the catalog (shown through _).
extern const char* const helpText;

// What the command line asks for.
struct Command {
  Options options;
  std::filesystem::path tablePath, basePath;
  std::optional<std::filesystem::path> rowNamesFile, colNamesFile, namesFile, jsonFile, htmlFile, xlsxFile;
  std::optional<std::string> base;
  bool csv = false, fac = false, quiet = false, timings = false, ellipses = false, separatorGiven = false,
       describe = false;
  CsvFormat csvFormat;
  EllipseOptions ellipseOptions;
  Missing missing = Missing::Kept;
  std::optional<TableKind> format;  // as --format gives it
  std::optional<TableKind> kind;    // as --format or the name gives it
  bool fromInput = false;           // the table read from standard input
  bool tenxFolder = false;          // a 10x Genomics folder
  bool annData = false;             // an AnnData file (HDF5)
  bool unnamed = false;             // standard input, or a folder without a name of its own
  GeneNames geneNames = GeneNames::Symbols;
  std::filesystem::path plainPath;               // the table's path without a compression's extension
  std::vector<companion::ImageFormat> scree, dendrogram;
  ClusterOptions clustering;
  NumberRanges supRows, supColumns;  // as numbered in the file
  std::vector<std::string> supRowNames, supColumnNames;
  std::vector<std::filesystem::path> supRowFiles, supColumnFiles;

  bool jsonToStandardOutput() const { return jsonFile && *jsonFile == "-"; }
};

// The command line read into `cmd`; the exit status when the run ends there
// (its help, its version, a wrong option or operand).
std::optional<int> readCommandLine(const std::vector<std::string>& args, Command& cmd, std::ostream& out,
                                   std::ostream& err);

}  // namespace meridot::ca
