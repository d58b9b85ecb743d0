// SAISIE: keys in a new contingency or correlation table and writes its file.
#pragma once

namespace meridot {

void saisie();

}  // namespace meridot
