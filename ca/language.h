// The language of meridot-ca's messages and report: the user's (French where
// the locale for messages is French, English otherwise), through the
// companions' catalog.
#pragma once
#include "ca/words/messages.h"

namespace meridot::ca {

// Takes the user's locale for messages (companion::useUsersLanguage) and
// gives the analysis's words in that language.
Language usersLanguage();

}  // namespace meridot::ca
