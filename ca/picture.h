// What meridot-ca's pictures share (the scree plot, the dendrogram): a white
// page, a title, and a scale of grey lines with its figures at the left.
#pragma once
#include <string>
#include <vector>

#include <cairo.h>

namespace meridot::ca {

// The page painted white and the title written at its top left.
void drawPageAndTitle(cairo_t* cr, double left, const std::string& title);

// A line of the scale: where it is drawn and the figure beside it.
struct ScaleLine {
  double y;
  std::string label;
};
// The lines across from left to right in `grey`, each figure right-aligned
// before `left`, in a darker grey.
void drawScale(cairo_t* cr, double left, double right, const std::vector<ScaleLine>& lines, double grey,
               double labelGrey);

}  // namespace meridot::ca
