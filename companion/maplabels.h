// The labels of a factor map, placed one after the other so that none covers
// another label, a marker or a leader line, each as near its point as there
// is room for it.
#pragma once
#include <cstddef>
#include <vector>

#include "companion/factormap.h"

namespace meridot::companion {

// Places the labels of the layout (one per point, their texts set) in the
// order given, each at most `reach` from its point; a label with no room is
// left out and counted in m.unlabelled.
void placeLabels(MapLayout& m, const std::vector<std::size_t>& order, double reach, const MeasureText& measure);

}  // namespace meridot::companion
