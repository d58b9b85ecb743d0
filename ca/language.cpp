/*
 * Fills a Language with the companions' translation functions and decimal separator, once the
 * user's locale has been taken.
 */
#include "ca/language.h"

#include "companion/i18n.h"

namespace meridot::ca {

Language usersLanguage() {
  companion::useUsersLanguage();
  Language l;
  l.text = companion::translated;
  l.plural = companion::translatedPlural;
  l.decimalSeparator = companion::decimalSeparator();
  return l;
}

}  // namespace meridot::ca
