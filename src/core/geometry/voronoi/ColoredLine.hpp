#pragma once
// One stretch of a layer contour carrying the colour painted over it, as the
// multi-material segmentation hands it to the Voronoi diagram.

#include "core/geometry/primitives/Line.hpp"

#include <vector>

namespace Kerfa {

struct ColoredLine
{
    Line line;                 // from a (start) to b (end)
    int  color = 0;            // filament number; 0 where nothing was painted
    int  contour_index = -1;   // which contour of the layer
    int  index_in_contour = -1;
};

using ColoredLines = std::vector<ColoredLine>;

} // namespace Kerfa
