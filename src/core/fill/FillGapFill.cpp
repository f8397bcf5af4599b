// Gap fill's thick polylines as extrusions, through the same variable-width
// conversion the walls use, so gap fill looks alike wherever it comes from.
#include "core/fill/FillBase.hpp"
#include "core/perimeters/VariableWidth.hpp"

namespace Kerfa {

void gap_fill_extrusions_append(const ThickPolylines &polylines, ExtrusionRole role, const Flow &flow,
                                ExtrusionEntitiesPtr &out)
{
    ThickPolylines usable;
    usable.reserve(polylines.size());
    for (const ThickPolyline &tp : polylines)
        if (tp.points.size() >= 2 && tp.widths.size() >= 2 * (tp.points.size() - 1))
            usable.push_back(tp);
    variable_width(usable, role, flow, out);
}

} // namespace Kerfa
