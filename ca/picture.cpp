/*
 * Draws the parts common to the pictures on a cairo context the caller owns. The page comes first,
 * since its paint covers whatever was drawn before, and it leaves the font that the scale's
 * figures are then measured and written in.
 */
#include "ca/picture.h"

namespace meridot::ca {

void drawPageAndTitle(cairo_t* cr, double left, const std::string& title) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 15);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, left, 34);
  cairo_show_text(cr, title.c_str());
  // Font settings stay in the context, so later text would otherwise be bold and of size 15.
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
}

void drawScale(cairo_t* cr, double left, double right, const std::vector<ScaleLine>& lines, double grey,
               double labelGrey) {
  cairo_set_line_width(cr, 0.6);
  for (const ScaleLine& line : lines) {
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_move_to(cr, left, line.y);
    cairo_line_to(cr, right, line.y);
    cairo_stroke(cr);
    cairo_text_extents_t e;
    cairo_text_extents(cr, line.label.c_str(), &e);
    cairo_set_source_rgb(cr, labelGrey, labelGrey, labelGrey);
    // With left = 60 and a figure 20 wide, the text starts at 32 and ends at 52, 8 short of the
    // line.
    cairo_move_to(cr, left - 8 - e.x_advance, line.y + 4);
    cairo_show_text(cr, line.label.c_str());
  }
}

}  // namespace meridot::ca
