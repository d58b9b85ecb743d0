// What the writers of meridot-ca share: a factor's share of the inertia and the
// number in the file of a point.
#pragma once
#include <string>
#include <vector>

#include "ca/core/analysis.h"

namespace meridot::ca {

// A factor's share of the total inertia, in per cent; the eigenvalues sum to
// the total inertia, so that a share or a running sum above 100 is rounding.
double percentOf(const Result& r, double eig);
int factorCount(const Result& r);
// The 1-based number in the file of a point of the table (numbers: Table::rowNumbers or columnNumbers).
std::string fileNumberText(const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t i);

}  // namespace meridot::ca
