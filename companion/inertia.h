// What the table beside a results file tells about its factors: the mass of
// each point and the share of the inertia each factor carries, for the map's
// axis titles ("Factor 1 (40.9 %)") and for choosing which points to label.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion/factors.h"

namespace meridot::companion {

struct FactorInertia {
  std::vector<double> masses;             // of points 1 to L + C: row and column totals over the grand total
  std::array<double, factorsInFile> shares{};  // per cent of the total inertia, factors 1 to 4
  std::array<double, factorsInFile> eigenvalues{};  // the inertia of factors 1 to 4
  // The squared chi-square distance of each point's profile from the centroid.
  std::vector<double> dist2;
  // The contribution of each point to the plane of two factors (1 to 4):
  // its mass times its squared distance from the origin in that plane.
  std::vector<double> contributions(const FactorFile& file, int axisX, int axisY) const;
};

// From the table of counts (rows x columns, row by row) and the coordinates:
// the inertia of factor k is the sum over the rows of mass x coordinate
// squared, the total inertia the chi-square of the table over its total.
// Empty when the table does not go with the coordinates (its sizes, or
// factors whose inertia is not the same from the rows as from the columns,
// or shares over 100 %) or has no inertia.
std::optional<FactorInertia> inertiaOf(const FactorFile& file, int rows, int columns,
                                       const std::vector<double>& counts);

// The same from the table file NAME.MAT beside NAME.FAC (found whatever the
// letter case). Empty when there is none; when there is one that does not go
// with the results, `warning` says why: with namesRecordTheTable (the names
// file of the results records this very table), because the results place
// points that were not in the analysis (supplementary points); otherwise
// because the table is not the one analysed.
std::optional<FactorInertia> inertiaBeside(const std::filesystem::path& factorFile, const FactorFile& file,
                                           std::string& warning, bool namesRecordTheTable = false);

}  // namespace meridot::companion
