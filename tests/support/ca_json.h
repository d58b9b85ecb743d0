// The singular values in the results meridot-ca writes with --json: its
// principal inertias (eigenvalues) in decreasing order, whose square roots
// they are.
#pragma once
#include <string>
#include <vector>

namespace meridot::test {

// The numbers of the array under the first key `key` of a JSON text (empty
// when there is none or it holds something else than numbers).
std::vector<double> jsonNumbers(const std::string& json, const std::string& key);

// The singular values of the analysis in meridot-ca's JSON results.
std::vector<double> singularValuesFromJson(const std::string& json);

}  // namespace meridot::test
