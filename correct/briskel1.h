// BRISKEL1: changes single values of a stored table and rewrites the file after
// every change.
#pragma once

namespace meridot {

void briskel1();

}  // namespace meridot
