// SKIMBLE3: shows a stored table ten rows at a time, or prints it.
#pragma once

#include "common/console.h"

namespace meridot {

void skimble3(Console& con);

}  // namespace meridot
