// SKIMBLE3: shows a stored table ten rows at a time, or prints it.
#pragma once

namespace meridot {

void skimble3();

}  // namespace meridot
