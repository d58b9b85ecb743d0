/*
 * Turns the names given for supplementary points into ranges of 0-based positions. The names come
 * from a comma-separated list or from a file, and are then looked up together among the names of
 * the table. A lookup either finds exactly one point for each name or throws, so a doubtful name
 * never selects a point.
 */
#include "ca/pointnames.h"

#include <algorithm>
#include <unordered_map>

#include "ca/program.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;

namespace {

// Taken as unsigned char because tolower is undefined for negative values, which the bytes of a
// UTF-8 name can be where char is signed.
std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string quoted(const std::string& name) { return "\"" + companion::shownName(name) + "\""; }

// The numbers (1-based) of a few points, for a message.
std::string numbersText(const std::vector<std::ptrdiff_t>& numbers) {
  // Positions {2, 6} give "3,7"; past eight numbers the rest become ",...".
  std::string s;
  for (std::size_t k = 0; k < numbers.size() && k < 8; ++k) s += (k ? "," : "") + std::to_string(numbers[k] + 1);
  return numbers.size() > 8 ? s + ",..." : s;
}

}  // namespace

std::optional<std::vector<std::string>> parseNameList(const std::string& list) {
  std::vector<std::string> names;
  int unmapped = 0;
  // The bound includes list.size(), so that a comma at the end, or an empty list, reaches the test
  // for an empty name. "Paris,Lyon" is cut at 0 to 5 and 6 to 10, then p = 11 ends the loop.
  for (std::size_t p = 0; p <= list.size();) {
    std::size_t q = list.find(',', p);
    if (q == std::string::npos) q = list.size();
    if (q == p) return std::nullopt;
    names.push_back(companion::textToUtf8(std::string_view(list).substr(p, q - p), unmapped));
    p = q + 1;
  }
  return names;
}

std::vector<std::string> readPointNames(const fs::path& file) {
  int unmapped = 0;
  std::vector<std::string> lines = readNameLines(file, unmapped), names;
  // Done before blank lines are dropped: a first line holding only the mark becomes empty and goes
  // with them.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  for (std::string& name : lines)
    if (!name.empty()) names.push_back(std::move(name));
  return names;
}

NumberRanges numbersOfNames(const std::vector<std::string>& wanted, const std::vector<std::string>& names,
                            const char* one, const char* /*many*/) {
  NumberRanges out;
  // Comes before the test for a table without names, which is an error only when names are asked
  // for.
  if (wanted.empty()) return out;
  const bool columns = std::string_view(one) != "row";
  if (names.empty())
    throw companion::Failure(
        columns ? _("supplementary columns by name: the table has no column names (give them with --col-names, or the "
                    "columns by number)")
                : _("supplementary rows by name: the table has no row names (give them with --row-names, or the rows by "
                    "number)"));
  // Only the wanted names are keys, so one pass over the table's names is enough and memory for
  // keys doesn't grow with the table. The keys are views into `wanted`, which must stay unchanged
  // while the map is in use.
  std::unordered_map<std::string_view, std::vector<std::ptrdiff_t>> numbers;
  for (const std::string& w : wanted) numbers.emplace(w, std::vector<std::ptrdiff_t>{});
  for (std::size_t n = 0; n < names.size(); ++n)
    if (auto at = numbers.find(names[n]); at != numbers.end()) at->second.push_back(static_cast<std::ptrdiff_t>(n));
  for (const std::string& w : wanted) {
    const std::vector<std::ptrdiff_t>& found = numbers.at(w);
    if (found.size() > 1)
      throw companion::Failure(companion::fill(
          columns ? _("supplementary column {}: {} columns have that name ({}); give the one meant by its number")
                  : _("supplementary row {}: {} rows have that name ({}); give the one meant by its number"),
          {quoted(w), std::to_string(found.size()), numbersText(found)}));
    if (found.empty()) {
      // The match without regard to case only words the message: "paris" is still refused, with
      // "Paris" shown as the name there is.
      const std::string l = lowerAscii(w);
      for (const std::string& name : names)
        if (lowerAscii(name) == l)
          throw companion::Failure(companion::fill(
              columns ? _("supplementary column {}: no column of the table has that name (there is {})")
                      : _("supplementary row {}: no row of the table has that name (there is {})"),
              {quoted(w), quoted(name)}));
      throw companion::Failure(companion::fill(columns ? _("supplementary column {}: no column of the table has that name")
                                                       : _("supplementary row {}: no row of the table has that name"),
                                               {quoted(w)}));
    }
    out.emplace_back(found[0], found[0]);
  }
  // The ranges stand in the order of `wanted`, with a repeated name's range repeated, until they
  // are merged.
  return merged(std::move(out));
}

}  // namespace meridot::ca
