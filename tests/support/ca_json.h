// The singular values in the results meridot-ca writes with --json: the square
// roots of the values of its "eigenvalues" list, in the list's order.
#pragma once
#include <string>
#include <vector>

namespace meridot::test {

// The numbers under `field` of the objects of the list under the first key
// `key` of a JSON text, e.g. "eigenvalues": [{"factor": 1, "value": 0.25}, ...];
// empty when there is no such list or one of its objects lacks the field.
std::vector<double> jsonListField(const std::string& json, const std::string& key, const std::string& field);

// The singular values of the analysis in meridot-ca's JSON results.
std::vector<double> singularValuesFromJson(const std::string& json);

}  // namespace meridot::test
