// Areas that are filled instead of walled. Top surfaces keep a single wall:
// inside the outer wall, the parts nothing of the layer above covers go to the
// infill instead of getting inner walls. Over a counterbore, the part hanging
// over the hole below goes to the infill, bridged or as a sacrificial layer.

#include <algorithm>
#include <cmath>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/print/BridgeDetector.hpp"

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

namespace {

bool intersects(const ExPolygon &a, const ExPolygons &b)
{
    return !intersection(ExPolygons { a }, b).empty();
}

ExPolygons contours_only(const ExPolygons &areas)
{
    ExPolygons out;
    out.reserve(areas.size());
    for (const ExPolygon &e : areas)
        out.emplace_back(e.contour);
    return out;
}

} // namespace

void PerimeterGenerator::process_no_bridge(Surfaces &surfaces, coord_t perimeter_spacing, coord_t ext_perimeter_width)
{
    const CounterboreHoleBridgingOption mode = config->counterbore_hole_bridging.value;
    if (mode == chbNone || lower_slices == nullptr || lower_slices->empty() || surfaces.empty())
        return;
    const coord_t ps = perimeter_spacing;
    const coord_t ew = ext_perimeter_width;
    const double margin = scale_(1.);

    // The list grows and shrinks during the walk: always index, re-read the size.
    for (size_t k = 0; k < surfaces.size();) {
        ExPolygons last { surfaces[k].expolygon };
        const ExPolygons unsupported = diff_ex(last, *lower_slices, ApplySafetyOffset::On);
        ExPolygons filtered;
        ExPolygons support;
        if (!unsupported.empty())
            filtered = offset2_ex(unsupported, -float(ps), float(ps)); // small overhangs vanish
        if (!filtered.empty()) {
            support = diff_ex(last, unsupported, ApplySafetyOffset::On);
            ExPolygons bridgeable;
            for (const ExPolygon &overhang : filtered) {
                BridgeDetector detector(overhang, support, ps);
                if (detector.detect_angle(config->bridge_angle.value * M_PI / 180.)) {
                    const ExPolygons covered = union_ex(detector.coverage(-1., true));
                    bridgeable.insert(bridgeable.end(), covered.begin(), covered.end());
                }
            }
            if (bridgeable.empty()) {
                filtered.clear();
            } else if (mode == chbSacrificialLayer) {
                // Only simple, convex overhangs that the layer and its bridges
                // surround get a sacrificial layer; the rest keeps its walls.
                const Polygons surround =
                    union_(to_polygons(last), offset(bridgeable, float(margin + double(ps / 2))));
                for (size_t i = 0; i < filtered.size();) {
                    const ExPolygon &x = filtered[i];
                    const Polygons simplified = x.contour.simplify(double(ps));
                    const Polygons grown = offset(x.contour, float(margin));
                    bool keep = simplified.size() == 1 && grown.size() == 1 &&
                                simplified.front().concave_points(0.).empty() && intersects(x, bridgeable);
                    if (keep) {
                        ExPolygon x_grown = x;
                        x_grown.contour = grown.front();
                        keep = diff_ex(ExPolygons { x_grown }, surround, ApplySafetyOffset::On).empty();
                    }
                    if (keep)
                        ++i;
                    else
                        filtered.erase(filtered.begin() + ptrdiff_t(i));
                }
                filtered = intersection_ex(last, offset2_ex(filtered, -float(ps / 2), float(margin + double(ps / 2))));
                for (ExPolygon &x : filtered) {
                    x.holes.clear();
                    // Islands of this layer inside the sacrificial layer shrink
                    // away from it and become holes in it.
                    for (size_t j = 0; j < surfaces.size(); ++j) {
                        if (j == k || !intersects(x, ExPolygons { surfaces[j].expolygon }))
                            continue;
                        ExPolygons pieces = offset2_ex(ExPolygons { surfaces[j].expolygon }, -float(margin + double(ps)),
                                                       float(ps));
                        if (pieces.size() == 1) {
                            surfaces[j].expolygon = pieces.front();
                            Polygon hole = pieces.front().contour;
                            hole.make_clockwise();
                            x.holes.push_back(std::move(hole));
                            continue;
                        }
                        const Surface island = surfaces[j];
                        for (ExPolygon &piece : pieces) {
                            Polygon hole = piece.contour;
                            hole.make_clockwise();
                            x.holes.push_back(std::move(hole));
                            surfaces.emplace_back(island, std::move(piece));
                        }
                        surfaces.erase(surfaces.begin() + ptrdiff_t(j));
                        if (j < k)
                            --k;
                        --j; // wraps at 0; the ++j brings it back
                    }
                }
            } else {
                // Partial bridge: the bridgeable part, widened step by step into
                // the overhang while it stays clear of what cannot be bridged.
                ExPolygons simplified;
                for (const ExPolygon &b : bridgeable) {
                    const ExPolygons s = b.simplify(double(ps));
                    simplified.insert(simplified.end(), s.begin(), s.end());
                }
                simplified = offset2_ex(simplified, -float(ew), float(ew));
                ExPolygons unbridgeable = diff_ex(contours_only(filtered), simplified);
                unbridgeable = offset2_ex(unbridgeable, -float(2 * ew), float(2 * ew));
                ExPolygons bridges =
                    offset2_ex(intersection_ex(last, diff_ex(filtered, unbridgeable), ApplySafetyOffset::On),
                               -float(ew / 4), float(ew / 4));
                const ExPolygons reference = last;
                last = diff_ex(last, filtered);
                double remaining = margin;
                unbridgeable = diff_ex(unbridgeable, offset(bridges, float(ew)));
                while (remaining > 1.5 * double(ew)) {
                    unbridgeable = offset2_ex(unbridgeable, -float(ew / 4), float(2.25 * double(ew)), ClipperLib::jtSquare);
                    bridges = diff_ex(bridges, unbridgeable);
                    bridges = offset_ex(bridges, float(ew), ClipperLib::jtMiter, 6.);
                    unbridgeable = diff_ex(unbridgeable, offset(bridges, float(ew)));
                    remaining -= double(ew);
                }
                unbridgeable = offset_ex(unbridgeable, float(double(ew) + remaining), ClipperLib::jtSquare);
                bridges = diff_ex(bridges, unbridgeable);
                filtered = intersection_ex(offset_ex(bridges, float(remaining)), reference);
            }
        }
        if (!filtered.empty()) {
            for (const ExPolygon &area : filtered)
                fill_surfaces->surfaces.emplace_back(SurfaceType::Internal, area);
            last = diff_ex(last, filtered, ApplySafetyOffset::On);
            // What no longer touches the support below is filled, not walled.
            ExPolygons walled;
            for (ExPolygon &piece : last) {
                if (intersects(piece, support))
                    walled.push_back(std::move(piece));
                else
                    fill_surfaces->surfaces.emplace_back(SurfaceType::Internal, std::move(piece));
            }
            last = std::move(walled);
        }
        if (last.empty()) {
            surfaces.erase(surfaces.begin() + ptrdiff_t(k));
            continue;
        }
        const Surface current = surfaces[k];
        surfaces[k].expolygon = std::move(last.front());
        for (size_t i = 1; i < last.size(); ++i)
            surfaces.emplace_back(current, std::move(last[i]));
        ++k;
    }
}

} // namespace Kerfa
