// BRISKEL1: changes single values of a stored table and rewrites the file after
// every change.
#pragma once

#include "common/console.h"

namespace meridot {

void briskel1(Console& con);

}  // namespace meridot
