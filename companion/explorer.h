// The explorer: the map as one self-contained HTML page that opens from disk
// with no server and no network. The page (companion/explorer.html and
// companion/explorer.js, put in the program when it is built) draws the map
// as SVG from the results embedded in it as JSON: zoom and pan, a tooltip
// with each point's figures, the factors chosen from a list, sliders for the
// least contribution and cos² shown, rows, columns and supplementary points
// shown or hidden, labels dragged, the view exported as SVG; the eigenvalues
// as bars; the tables of the rows and the columns, sortable and searchable.
#pragma once
#include <string>

#include "companion/factormap.h"
#include "companion/mapdata.h"

namespace meridot::companion {

// The results as the page reads them: {"title", "factors", "eigenvalues",
// "shares", "axes": [x, y], "scaling", "points": [{"name", "row", "sup",
// "group", "mass", "coord", "ctr", "cos2", "ellipse": {"mean", "cov"} or null}],
// "ellipses" (drawn at first), "ellipseFactors", "text": {the page's words in
// the user's language}, "decimal"}. Unknown figures are null.
std::string explorerData(const MapData& data, const MapOptions& options);

// The whole page with the results in it.
std::string explorerPage(const MapData& data, const MapOptions& options);

}  // namespace meridot::companion
