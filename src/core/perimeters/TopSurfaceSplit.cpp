// Top surfaces keep a single wall: inside the outer wall, the parts nothing
// of the layer above covers go to the infill instead of getting inner walls.

#include <algorithm>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"

namespace Kerfa {

void PerimeterGenerator::split_top_surfaces(const ExPolygons &orig, ExPolygons &top_fills, ExPolygons &non_top,
                                            ExPolygons &fill_clip) const
{
    const auto pw = coord_t(scale_(double(perimeter_flow.width())));
    const auto ps = coord_t(scale_(double(perimeter_flow.spacing())));
    const auto ew = coord_t(scale_(double(ext_perimeter_flow.width())));
    const auto es = coord_t(scale_(double(ext_perimeter_flow.spacing())));
    const double nozzle = wall_nozzle_diameter();
    const int wall_loops = config->wall_loops.value;

    // About 0.9 of the outer wall width, whatever the wall count.
    coord_t t = 0;
    if (wall_loops != 0) {
        t = coord_t(scale_(0.9 * unscale(double(ew + ps * (wall_loops - 1)))));
        const double h = wall_loops >= 2 ? 0.9 * double(wall_loops - 1) * double(ps) : 0.;
        t = h < double(t) ? t - coord_t(h) : 0;
    }
    const double w = std::max(double(es) * 0.5 + 10.,
                              scale_(config->min_width_top_surface.get_abs_value(double(perimeter_flow.width()))));

    BoundingBox box = get_extents(orig);
    box.offset(scale_(1e-4));

    Polygons upper;
    if (object_config->interface_shells.value) {
        if (upper_region_slices != nullptr) {
            ExPolygons region_above;
            for (const Surface &s : upper_region_slices->surfaces)
                region_above.push_back(s.expolygon);
            upper = ClipperUtils::clip_clipper_polygons_with_subject_bbox(region_above, box);
        }
    } else if (upper_slices != nullptr) {
        upper = ClipperUtils::clip_clipper_polygons_with_subject_bbox(*upper_slices, box);
    }
    upper = offset(upper, float(w));

    const ExPolygons clip_inside = offset_ex(orig, -float(es));

    // Areas over or near unsupported parts never become top fills.
    Polygons unsupported_band;
    if (lower_slices != nullptr) {
        const Polygons lower = ClipperUtils::clip_clipper_polygons_with_subject_bbox(*lower_slices, box);
        const float m = std::min(float(scale_(nozzle / 0.4)), float(scale_(1.)));
        unsupported_band = offset(diff_ex(orig, lower, ApplySafetyOffset::On),
                                  float(1.5 * double(std::max(es, pw)) + double(m) + double(ps) * 0.5));
    }
    const ExPolygons supported = diff_ex(orig, unsupported_band, ApplySafetyOffset::On);
    ExPolygons top = diff_ex(supported, upper, ApplySafetyOffset::On);
    const ExPolygons gap = diff_ex(top, clip_inside);
    const ExPolygons inner = diff_ex(orig, offset(top, float(double(t) + w - double(es) * 0.5)), ApplySafetyOffset::On);
    top = diff_ex(clip_inside, inner, ApplySafetyOffset::On);
    top_fills = union_ex(top_fills, top, false);

    double infill_width = config->sparse_infill_line_width.get_abs_value(nozzle);
    if (infill_width == 0.)
        infill_width = double(Flow::auto_extrusion_width(frSparseInfill, float(nozzle)));
    ExPolygons new_fill_clip = offset_ex(orig, float(double(es) * 0.5 - scale_(infill_width * 0.5)));

    ExPolygons kept = intersection_ex(inner, orig);
    if (config->gap_infill_speed.value > 0.)
        kept = union_ex(kept, gap, false);
    fill_clip = std::move(new_fill_clip);
    non_top = std::move(kept);
}

} // namespace Kerfa
