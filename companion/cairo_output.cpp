/*
 * Lets cairo write into an Output: writeToOutput passes each block of bytes on, and finishSurface
 * closes the surface and turns a bad status into a Failure.
 */
#include "companion/cairo_output.h"

#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::companion {

cairo_status_t writeToOutput(void* output, const unsigned char* data, unsigned int length) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), length);
  return static_cast<Output*>(output)->tryWrite(bytes) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

void finishSurface(cairo_surface_t* surface, cairo_status_t status, Output& output, const char* message) {
  // Finishing may still write, so the status is read after it and before the surface is destroyed.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // A write that failed says why: the output kept its reason.
  if (status == CAIRO_STATUS_WRITE_ERROR) output.write("");
  if (status != CAIRO_STATUS_SUCCESS)
    throw Failure(output.name() + ": " + fill(translated(message), {cairo_status_to_string(status)}));
}

}  // namespace meridot::companion
