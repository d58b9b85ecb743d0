// What a factor map is drawn from, whichever program made the results: the
// points of the analysis with every factor kept, and what is known of them
// (mass, contributions, cos², whether they are supplementary), the
// eigenvalues and their shares of the inertia. Read from meridot-ca's JSON
// document or CSV files, or made from a results file NAME.FAC of the suite
// and the table NAME.MAT beside it.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion/factors.h"
#include "companion/inertia.h"

namespace meridot::companion {

struct MapPointData {
  std::string name;       // UTF-8; empty: shown by its number
  int id = 0;             // the point's number: row i is i, column j is L + j (results of the suite)
  bool row = true;        // a row of the table, otherwise a column
  bool supplementary = false;
  int group = -1;         // the class of a clustering of the points (none yet: -1), drawn as its colour
  double mass = 0;        // 0 when unknown or supplementary
  std::vector<double> coord;  // principal coordinates, factor 1 first
  std::vector<double> ctr;    // contributions in per cent by factor; empty when unknown
  std::vector<double> cos2;   // by factor; empty when unknown
  // The point's places in the resamples of the table (meridot-ca --ellipses):
  // their mean and covariance over the first ellipseFactors factors, row by
  // row; empty when the results hold none for this point.
  std::vector<double> ellipseMean, ellipseCovariance;
};

struct MapData {
  std::string name;                 // the table's name, for the title
  int factors = 0;                  // coordinates every point has
  std::vector<double> eigenvalues;  // of factors 1.., empty when unknown
  std::vector<double> shares;       // per cent of the total inertia, empty when unknown
  std::vector<MapPointData> points; // the rows, then the columns
  bool suiteNumbers = false;        // the points of a results file of the suite, by number in the legend
  bool survey = false;              // a multiple correspondence analysis: individuals and categories
  int clusters = 0;                 // classes of a clustering of the points (meridot-ca --clusters), 0: none
  int ellipseFactors = 0;           // factors the ellipses are known for (0: no ellipses)
  int resamples = 0;                // that made them
  int rows() const;                 // points that are rows
  int columns() const { return static_cast<int>(points.size()) - rows(); }
  bool hasContributions() const;    // every active point has its contributions
  bool hasCos2() const;             // every point has its cos²
};

// meridot-ca's JSON document (--json), or meridot-mca's (the individuals as
// rows, the categories as columns), with the clusters of its points
// (--clusters: the class of each active point of the side clustered, as its
// group) and their ellipses (--ellipses) when it holds them.
MapData parseCaJson(std::string_view text, const std::string& source);
// meridot-ca's CSV files (--csv): BASE-rows.csv, BASE-cols.csv and BASE-eig.csv,
// any one of the three named.
MapData readCaCsv(const std::filesystem::path& oneOfThem);

// A results file of the suite with its names (labels[k] of point k + 1, or
// none) and, when the table is known, its masses and inertia: contributions,
// cos² and eigenvalues follow from them.
MapData mapDataOfFactorFile(const FactorFile& file, const std::vector<std::string>& labels,
                            const std::optional<FactorInertia>& inertia);

// The kind of results a file holds, from its name: meridot-ca's JSON (.json),
// its CSV files (.csv) or a results file of the suite (anything else).
enum class ResultsKind { SuiteFac, CaJson, CaCsv };
ResultsKind resultsKindOf(const std::filesystem::path& path);

// The stem the pictures are named after: NAME for NAME.FAC and NAME.json,
// BASE for BASE-rows.csv.
std::string resultsStem(const std::filesystem::path& path);

}  // namespace meridot::companion
