// Overhangs filled into cones of the allowed angle, and the separate offset of
// contours and holes that the XY size compensation uses.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/VolumeSlices.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace Kerfa {

namespace {

bool region_has_slices_to_extend(const Layer &layer)
{
    for (const LayerRegion *region : layer.regions())
        if (!region->slices.surfaces.empty() && region->region().config().make_overhang_printable.value)
            return true;
    return false;
}

void set_internal(LayerRegion &region, ExPolygons &&slices)
{
    region.slices.surfaces.clear();
    surfaces_append(region.slices.surfaces, std::move(slices), SurfaceType::Internal);
}

} // namespace

void PrintObject::apply_conical_overhang()
{
    BOOST_LOG_TRIVIAL(info) << "Make overhang printable...";
    if (m_layers.empty() || m_config.make_overhang_printable_angle.value == 90.0)
        return;
    const double angle = m_config.make_overhang_printable_angle.value * std::numbers::pi / 180.;
    const double tan_angle = std::tan(angle);
    const double max_dist = tan_angle * m_config.layer_height.value;
    BOOST_LOG_TRIVIAL(info) << "angle " << angle << " maxHoleArea " << m_config.make_overhang_printable_hole_size.value
                            << " tan_angle " << tan_angle;
    BOOST_LOG_TRIVIAL(info) << "layer_thickness " << m_config.layer_height.value << " max_dist_from_lower_layer " << max_dist;
    if (m_layers.size() == 1)
        return;

    const float shrink = -float(max_dist / SCALING_FACTOR);
    const float max_hole_area = float(m_config.make_overhang_printable_hole_size.value / SCALING_FACTOR / SCALING_FACTOR);
    const float merge_distance = float(1e-4 / SCALING_FACTOR);
    const size_t region_count = m_all_regions.size();

    for (size_t idx = m_layers.size() - 1; idx-- > 0;) {
        m_print->throw_if_canceled();
        Layer *layer = m_layers[idx];
        const Layer *upper = layer->upper_layer;
        if (upper == nullptr || upper->empty() || !region_has_slices_to_extend(*layer))
            continue;
        ExPolygons above = union_ex(upper->merged(merge_distance));
        const ExPolygons current = union_ex(layer->merged(merge_distance));

        // Small holes that the layer above bridges completely stay open.
        if (max_hole_area > 0.f)
            for (const ExPolygon &expoly : current)
                for (const Polygon &hole : expoly.holes) {
                    if (std::abs(hole.area()) >= double(max_hole_area))
                        continue;
                    Polygon enclosed = hole;
                    enclosed.make_counter_clockwise();
                    const ExPolygons covered = intersection_ex(above, ExPolygons { ExPolygon(enclosed) });
                    if (!covered.empty() && xor_ex(covered, ExPolygons { ExPolygon(enclosed) }).empty())
                        above = diff_ex(above, Polygons { enclosed });
                }
        above = offset_ex(above, shrink);

        for (size_t i = 0; i < region_count && i < upper->region_count(); ++i) {
            if (!upper->get_region(i)->region().config().make_overhang_printable.value)
                continue;
            ExPolygons added = union_ex(intersection_ex(upper->get_region(i)->slices.surfaces, above));
            // Parts this layer already carries need nothing.
            added.erase(std::remove_if(added.begin(), added.end(),
                                       [&current](const ExPolygon &p) { return diff_ex(ExPolygons { p }, current).empty(); }),
                        added.end());
            if (added.empty())
                continue;
            LayerRegion &own = *layer->get_region(i);
            set_internal(own, union_ex(to_expolygons(std::move(own.slices.surfaces)), added, true));
            for (size_t j = 0; j < layer->region_count(); ++j)
                if (j != i) {
                    LayerRegion &other = *layer->get_region(j);
                    set_internal(other, diff_ex(to_expolygons(std::move(other.slices.surfaces)), added, ApplySafetyOffset::On));
                }
        }
    }
}

ExPolygons PrintObject::_shrink_contour_holes(double contour_delta, double hole_delta, const ExPolygons &polys) const
{
    ExPolygons pieces;
    for (const ExPolygon &expoly : polys) {
        Polygons holes;
        for (const Polygon &hole : expoly.holes) {
            // Holes are offset as the areas they enclose: a positive delta
            // enlarges the hole.
            Polygon enclosed = hole;
            enclosed.make_counter_clockwise();
            if (hole_delta != 0.) {
                for (Polygon &p : offset(enclosed, float(hole_delta))) {
                    p.make_counter_clockwise();
                    holes.push_back(std::move(p));
                }
            } else
                holes.push_back(std::move(enclosed));
        }
        Polygons contours;
        if (contour_delta == 0.)
            contours.push_back(expoly.contour);
        else {
            contours = offset(expoly.contour, float(contour_delta));
            if (contours.empty())
                continue;
        }
        ExPolygons piece = diff_ex(union_(contours), union_(holes));
        pieces.insert(pieces.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    }
    return union_ex(pieces);
}

} // namespace Kerfa
