// SAISIE: keys in a new contingency or correlation table and writes its file.
#pragma once

#include "common/console.h"

namespace meridot {

void saisie(Console& con);

}  // namespace meridot
