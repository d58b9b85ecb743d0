// cairo surfaces that write into an Output: every write checked, the
// surface's status read once it is finished.
#pragma once
#include <cairo.h>

#include "companion/output.h"

namespace meridot::companion {

// cairo's write function into an Output (the closure).
cairo_status_t writeToOutput(void* output, const unsigned char* data, unsigned int length);
// Finishes a cairo surface that writes into an output and gives it back;
// Failure naming the output when cairo or a write failed (`message`: the
// untranslated text of the failure, with {} for cairo's reason).
void finishSurface(cairo_surface_t* surface, cairo_status_t status, Output& output, const char* message);

}  // namespace meridot::companion
