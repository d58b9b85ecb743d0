// The lists of the command line: numbers and ranges, image formats.
#include <algorithm>
#include <charconv>

#include "ca/program.h"

namespace meridot::ca {

// The whole text must be the number: "12" gives 12, while "", "+3", " 3", "3x" and a number too
// large for a long give nullopt.
std::optional<long> wholeNumber(const std::string& s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The option as typed: a long one up to its '=', a short one alone.
std::string badOption(const companion::CommandLine& cl) { return cl.badOption(); }

std::optional<NumberRanges> parseIndexList(const std::string& text) {
  NumberRanges out;
  std::size_t p = 0;
  if (text.empty()) return std::nullopt;
  // With `<=` an empty last item is still read, so "3," is refused instead of passing for "3".
  while (p <= text.size()) {
    std::size_t q = text.find(',', p);
    if (q == std::string::npos) q = text.size();
    const std::string item = text.substr(p, q - p);
    const std::size_t dash = item.find('-');
    // Without a dash, substr(0, npos) is the whole item. "-3" has an empty first part and is
    // refused.
    auto first = wholeNumber(item.substr(0, dash));
    auto last = dash == std::string::npos ? first : wholeNumber(item.substr(dash + 1));
    if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
    out.emplace_back(*first - 1, *last - 1);
    p = q + 1;
  }
  return merged(std::move(out));
}

std::optional<std::vector<std::ptrdiff_t>> parseIndexListUpTo(const std::string& text, std::ptrdiff_t most) {
  const std::optional<NumberRanges> ranges = parseIndexList(text);
  // merged has sorted and joined the ranges, so the last one ends highest: a single look refuses a
  // huge range before it is spelled out number by number.
  if (!ranges || (!ranges->empty() && ranges->back().second > most)) return std::nullopt;
  std::vector<std::ptrdiff_t> out;
  for (auto [first, last] : *ranges)
    for (std::ptrdiff_t v = first; v <= last; ++v) out.push_back(v);
  return out;
}

NumberRanges merged(NumberRanges ranges) {
  std::sort(ranges.begin(), ranges.end());
  NumberRanges out;
  for (auto [first, last] : ranges) {
    // The + 1 joins ranges that only touch: (0, 2) and (3, 5) become (0, 5). The max keeps the
    // wider end when one range lies inside another.
    if (!out.empty() && first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, last);
    else
      out.emplace_back(first, last);
  }
  return out;
}

bool addImageFormats(const std::string& text, std::vector<companion::ImageFormat>& formats) {
  // An option given without a value arrives here as empty text.
  const std::string list = text.empty() ? "svg" : text;
  for (std::size_t p = 0; p <= list.size();) {
    std::size_t q = list.find(',', p);
    if (q == std::string::npos) q = list.size();
    const std::string f = list.substr(p, q - p);
    if (f == "svg") formats.push_back(companion::ImageFormat::Svg);
    else if (f == "png") formats.push_back(companion::ImageFormat::Png);
    else if (f == "pdf") formats.push_back(companion::ImageFormat::Pdf);
    else return false;
    p = q + 1;
  }
  return true;
}

}  // namespace meridot::ca
