// The companions speak the user's language: French where the locale for
// messages is French, English otherwise. The English text is the key of the
// gettext catalog (companion/po/fr.po), made at build time and installed
// with the programs; it is found beside the program (PREFIX/bin/../share/locale,
// which is also where the build folder keeps it) or in the installed folder.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>

namespace meridot::companion {

// Takes the user's locale for messages (LC_ALL, LC_MESSAGES, LANG, LANGUAGE);
// every program calls it first. Numbers are not affected: they keep the point.
void useUsersLanguage();

// The text in the user's language.
const char* translated(const char* english);

// The text with each "{}" replaced by the next argument.
std::string fill(const std::string& pattern, std::initializer_list<std::string> args);

// One of two texts by a count (the catalog's plural forms: French says
// "0 ligne" where English says "0 rows").
const char* translatedPlural(const char* one, const char* many, unsigned long n);

// "{} row" or "{} rows" (as given, untranslated) filled with n, in the user's language.
std::string counted(std::size_t n, const char* one, const char* many);

// The separator of a number's decimals in the user's language: ',' in French.
char decimalSeparator();

// A number with that many decimals, with the decimal separator of the
// user's language ("40,9" in French).
std::string localNumber(double value, int decimals);

}  // namespace meridot::companion

#define _(text) ::meridot::companion::translated(text)
// Marks a text for the catalog where it is written; it is translated where it is shown.
#define N_(text) text
