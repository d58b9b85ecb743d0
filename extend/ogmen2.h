// OGMEN2: adds rows or columns to a stored table and rewrites the file.
#pragma once

namespace meridot {

void ogmen2();

}  // namespace meridot
