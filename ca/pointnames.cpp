#include "ca/pointnames.h"

#include <algorithm>
#include <unordered_map>

#include "ca/program.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string quoted(const std::string& name) { return "\"" + companion::shownName(name) + "\""; }

// The numbers (1-based) of a few points, for a message.
std::string numbersText(const std::vector<std::ptrdiff_t>& numbers) {
  std::string s;
  for (std::size_t k = 0; k < numbers.size() && k < 8; ++k) s += (k ? "," : "") + std::to_string(numbers[k] + 1);
  return numbers.size() > 8 ? s + ",..." : s;
}

}  // namespace

std::optional<std::vector<std::string>> parseNameList(const std::string& list) {
  std::vector<std::string> names;
  int unmapped = 0;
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
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  for (std::string& name : lines)
    if (!name.empty()) names.push_back(std::move(name));
  return names;
}

NumberRanges numbersOfNames(const std::vector<std::string>& wanted, const std::vector<std::string>& names,
                            const char* one, const char* many) {
  NumberRanges out;
  if (wanted.empty()) return out;
  if (names.empty())
    throw companion::Failure(std::string("supplementary ") + many + " by name: the table has no " + one +
                             " names (give them with --" + (one[0] == 'r' ? "row" : "col") + "-names, or the " + many +
                             " by number)");
  std::unordered_map<std::string_view, std::vector<std::ptrdiff_t>> numbers;
  for (const std::string& w : wanted) numbers.emplace(w, std::vector<std::ptrdiff_t>{});
  for (std::size_t n = 0; n < names.size(); ++n)
    if (auto at = numbers.find(names[n]); at != numbers.end()) at->second.push_back(static_cast<std::ptrdiff_t>(n));
  for (const std::string& w : wanted) {
    const std::vector<std::ptrdiff_t>& found = numbers.at(w);
    if (found.size() > 1)
      throw companion::Failure(std::string("supplementary ") + one + " " + quoted(w) + ": " + std::to_string(found.size()) +
                               " " + many + " have that name (" + numbersText(found) + "); give the one meant by its number");
    if (found.empty()) {
      std::string s = std::string("supplementary ") + one + " " + quoted(w) + ": no " + one + " of the table has that name";
      const std::string l = lowerAscii(w);
      for (const std::string& name : names)
        if (lowerAscii(name) == l) {
          s += " (there is " + quoted(name) + ")";
          break;
        }
      throw companion::Failure(s);
    }
    out.emplace_back(found[0], found[0]);
  }
  return merged(std::move(out));
}

}  // namespace meridot::ca
