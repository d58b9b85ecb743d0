/*
 * Draws the eigenvalues as bars, each as its percentage of the total inertia. The drawing is a
 * callback given to companion::writeCairoImage: it finds the largest share, picks the scale from
 * it, then draws title, scale, bars and axes in that order, so the axes lie over the feet of the
 * bars.
 */
#include <cstdio>

#include "ca/output.h"
#include "ca/output_parts.h"
#include "ca/picture.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

void writeScreePlot(const Result& r, companion::ImageFormat format, companion::Output& output) {
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  const double width = 760, height = 460;
  const double left = 70, right = width - 30, top = 60, bottom = height - 60;
  companion::writeCairoImage(format, width, height, output, [&](cairo_t* cr) {
    double most = 0;
    for (Index f = 0; f < shown.size(); ++f) most = std::max(most, percentOf(r, shown[f]));
    // A round top for the scale: 10, 20, 25, 50 or 100 per cent.
    double scaleTop = 100;
    for (double t : {5.0, 10.0, 20.0, 25.0, 50.0, 100.0})
      if (most <= t) {
        // The first top that holds the largest share wins: 37 gives 50, and 4 gives 5.
        scaleTop = t;
        break;
      }
    drawPageAndTitle(cr, left, "Valeurs propres (% de l'inertie totale)");
    std::vector<ScaleLine> scale;
    for (int g = 0; g <= 5; ++g) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g %%", scaleTop * g / 5);
      scale.push_back({bottom - (bottom - top) * g / 5, buf});
    }
    drawScale(cr, left, right, scale, 0.85, 0.2);
    const Index n = shown.size();
    // Zero without eigenvalues, which avoids a division by zero.
    const double slot = n > 0 ? (right - left) / static_cast<double>(n) : 0;
    for (Index f = 0; f < n; ++f) {
      const double h = (bottom - top) * std::min(1.0, percentOf(r, shown[f]) / scaleTop);
      // The bar fills 70% of its slot with 15% free on either side, so its middle is at x + 0.35
      // slot, where the label is centred.
      const double x = left + slot * static_cast<double>(f) + slot * 0.15;
      cairo_set_source_rgb(cr, companion::rowColour.r, companion::rowColour.g, companion::rowColour.b);
      cairo_rectangle(cr, x, bottom - h, slot * 0.7, h);
      cairo_fill(cr);
      // At 40 bars a slot is 660 / 40 = 16.5 units wide; narrower ones go unlabelled.
      if (n <= 40) {
        const std::string label = "F" + std::to_string(f + 1);
        cairo_text_extents_t e;
        cairo_text_extents(cr, label.c_str(), &e);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, x + slot * 0.35 - e.x_advance / 2, bottom + 16);
        cairo_show_text(cr, label.c_str());
      }
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, left, bottom);
    cairo_line_to(cr, right, bottom);
    cairo_stroke(cr);
  });
}

}  // namespace meridot::ca
