#include "core/print/SliceCompensation.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/ElephantFootCompensation.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>

namespace Kerfa {

namespace {

void set_internal(LayerRegion &region, ExPolygons &&slices)
{
    region.slices.surfaces.clear();
    surfaces_append(region.slices.surfaces, std::move(slices), SurfaceType::Internal);
}

// Grows first, then shrinks, each only when asked.
ExPolygons compensate_xy(const PrintObject &object, double contour, double hole, ExPolygons slices)
{
    if (contour > 0 || hole > 0)
        slices = object._shrink_contour_holes(std::max(0., contour), std::max(0., hole), slices);
    if (contour < 0 || hole < 0)
        slices = object._shrink_contour_holes(std::min(0., contour), std::min(0., hole), slices);
    return slices;
}

} // namespace

void compensate_layer_slices(PrintObject &object, const std::function<void()> &throw_on_cancel)
{
    const PrintObjectConfig &config = object.config();
    const bool painted = object.print()->config().filament_diameter.values.size() > 1 &&
                         object.model_object() != nullptr && object.model_object()->is_mm_painted();
    const double hole = painted ? 0. : scale_(config.xy_hole_compensation.value);
    const double contour = painted ? 0. : scale_(config.xy_contour_compensation.value);
    const double foot = config.raft_layers.value != 0 ? 0. : scale_(config.elefant_foot_compensation.value);
    const int    foot_layers = config.elefant_foot_compensation_layers.value;
    const float  closing = float(scale_(config.slice_closing_radius.value) * 1.5);
    const float  scaled_eps = float(SCALED_GEOMETRY_EPSILON.value());

    const size_t layer_count = object.layer_count();
    std::vector<ExPolygons> uncompensated;
    if (foot > 0)
        uncompensated.assign(size_t(std::clamp<long>(foot_layers, 0, long(layer_count))), ExPolygons());
    auto foot_of = [&](size_t i) {
        return foot > 0 && foot_layers > 0 && long(i) < long(foot_layers) ? foot - (foot / double(foot_layers)) * double(i) : 0.;
    };

    parallel_for(size_t(0), layer_count, [&](size_t i) {
        throw_on_cancel();
        Layer *layer = object.get_layer(i);
        const double e = foot_of(i);
        if (layer->region_count() == 1) {
            LayerRegion &region = *layer->get_region(0);
            if (e > 0) {
                ExPolygons s = compensate_xy(object, contour, hole, to_expolygons(std::move(region.slices.surfaces)));
                uncompensated[i] = s;
                set_internal(region, union_ex(elephant_foot_compensation(s, region.flow(frOuterWall), unscale(e))));
            } else if (contour != 0 || hole != 0) {
                set_internal(region, compensate_xy(object, contour, hole, to_expolygons(std::move(region.slices.surfaces))));
            }
        } else if (layer->region_count() > 1) {
            const double grow = std::max(hole, contour), shrink = std::min(hole, contour);
            if (grow > 0) {
                // Regions may cut holes into each other: grow them together and
                // cut them apart again, earlier regions keeping what they grow into.
                const ExPolygons merged = object._shrink_contour_holes(std::max(0., contour), std::max(0., hole),
                                                                       union_ex(layer->merged(scaled_eps)));
                Polygons processed;
                for (size_t k = 0; k < layer->region_count(); ++k) {
                    LayerRegion &region = *layer->get_region(k);
                    ExPolygons s = intersection_ex(offset_ex(to_expolygons(std::move(region.slices.surfaces)), float(grow)), merged);
                    if (k > 0)
                        s = diff_ex(to_polygons(s), processed);
                    if (k + 1 < layer->region_count())
                        polygons_append(processed, to_polygons(s));
                    set_internal(region, std::move(s));
                }
            }
            if (e > 0 || shrink < 0) {
                ExPolygons trimming;
                if (e > 0) {
                    ExPolygons outline = offset_ex(layer->merged(closing), -closing);
                    uncompensated[i] = outline;
                    trimming = elephant_foot_compensation(outline, layer->get_region(0)->flow(frOuterWall), unscale(e));
                } else
                    trimming = layer->merged(scaled_eps);
                if (shrink < 0)
                    trimming = object._shrink_contour_holes(std::min(0., contour), std::min(0., hole), trimming);
                const Polygons trim = to_polygons(trimming);
                for (size_t k = 0; k < layer->region_count(); ++k) {
                    LayerRegion &region = *layer->get_region(k);
                    set_internal(region, intersection_ex(to_expolygons(std::move(region.slices.surfaces)), trim));
                }
            }
        }
        layer->make_slices();
    });

    // The islands of compensated layers are what is really printed there:
    // the outline before the compensation.
    if (foot > 0 && layer_count > 0)
        for (size_t i = 0; i < uncompensated.size(); ++i) {
            Points starts;
            starts.reserve(uncompensated[i].size());
            for (const ExPolygon &expoly : uncompensated[i])
                starts.push_back(expoly.contour.points.front());
            ExPolygons ordered;
            ordered.reserve(uncompensated[i].size());
            for (size_t idx : chain_points(starts))
                ordered.push_back(std::move(uncompensated[i][idx]));
            object.get_layer(i)->sliced_polygons = std::move(ordered);
        }
}

} // namespace Kerfa
