/*
 * Looks up messages through gettext and builds texts for the user from them. useUsersLanguage
 * binds the catalogs and takes the message locale from the environment; a message without a
 * translation comes back in English. The remaining functions put arguments, counts and decimals
 * into such texts.
 */
#include "companion/i18n.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

constexpr const char* domain = "meridot";

// The folder of catalogs: beside the program first, then where it is installed.
std::string catalogFolder() {
  // A program at /opt/m/bin/p looks in /opt/m/share/locale, where the French catalog serves as the
  // sign that catalogs are present. When the link cannot be read, the folder fixed at build time
  // is used.
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = self.parent_path().parent_path() / "share" / "locale";
    if (fs::exists(beside / "fr" / "LC_MESSAGES" / (std::string(domain) + ".mo"), ec)) return beside.string();
  }
  return MERIDOT_LOCALE_DIR;
}

}  // namespace

// The catalogs are bound once per process, but the locale is taken from the environment again on
// each call.
void useUsersLanguage() {
  static std::once_flag bound;
  std::call_once(bound, [] {
    bindtextdomain(domain, catalogFolder().c_str());
    bind_textdomain_codeset(domain, "UTF-8");
  });
  std::setlocale(LC_MESSAGES, "");
}

const char* translated(const char* english) { return dgettext(domain, english); }

const char* translatedPlural(const char* one, const char* many, unsigned long n) {
  return dngettext(domain, one, many, n);
}

char decimalSeparator() {
  // TRANSLATORS: the last character is the decimal separator of your language.
  const char* separator = _("decimal separator: .");
  const std::size_t n = std::strlen(separator);
  return n > 0 ? separator[n - 1] : '.';
}

// Inserted text is not scanned again, so a "{}" inside a file name stays as it is. Placeholders
// beyond the last argument are copied unchanged.
std::string fill(const std::string& pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0 && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return fill(n == 1 ? translated(one) : translated(many), {std::to_string(n)});
}

// useUsersLanguage sets LC_MESSAGES alone, which leaves the point snprintf writes as it was; the
// separator is therefore replaced by hand.
std::string localNumber(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  const char separator = decimalSeparator();
  std::string out = text;
  for (char& c : out)
    if (c == '.') c = separator;
  return out;
}

}  // namespace meridot::companion
