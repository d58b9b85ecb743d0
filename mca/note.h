// A note of meridot-mca in two languages: in English for its JSON document
// (the same in every language), in the user's for its messages.
#pragma once
#include <string>

#include "ca/language.h"

namespace meridot::mca {

struct Note {
  std::string english, shown;
};

// The note worded by `words` (a function of the ca::Language to word it in),
// in English and in the user's language.
template <typename Words>
Note noteIn(const Words& words) {
  return {words(ca::Language{}), words(ca::usersLanguage())};
}

}  // namespace meridot::mca
