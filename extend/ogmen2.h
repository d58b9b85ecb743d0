// OGMEN2: adds rows or columns to a stored table and rewrites the file.
#pragma once

#include "common/console.h"

namespace meridot {

void ogmen2(Console& con);

}  // namespace meridot
