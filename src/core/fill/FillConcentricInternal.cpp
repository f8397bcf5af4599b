#include "core/fill/FillConcentricInternal.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/fill/FillConcentric.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/VariableWidth.hpp"
#include "core/perimeters/arachne/WallToolPaths.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <algorithm>
#include <memory>

namespace Kerfa {

namespace {

// A closed wall starts at its vertex nearest the origin.
void start_nearest_origin(ThickPolyline &wall)
{
    if (wall.points.size() < 3 || wall.points.front() != wall.points.back() || wall.widths.front() != wall.widths.back())
        return;
    wall.points.pop_back();
    const int i = Point(0, 0).nearest_point_index(wall.points);
    if (i > 0) {
        std::rotate(wall.points.begin(), wall.points.begin() + i, wall.points.end());
        std::rotate(wall.widths.begin(), wall.widths.begin() + 2 * i, wall.widths.end());
    }
    wall.points.push_back(wall.points.front());
}

} // namespace

void FillConcentricInternal::fill_surface_extrusion(const Surface * /*surface*/, const FillParams &params,
                                                    ExtrusionEntitiesPtr &out)
{
    ThickPolylines walls;
    for (const ExPolygon &area : no_overlap_areas) {
        const BoundingBox box = get_extents(area.contour);
        const Polygons polygons = to_polygons(area);
        const std::vector<double> &nozzles = print_config->nozzle_diameter.values;
        const double d = *std::min_element(nozzles.begin(), nozzles.end());
        const auto min_spacing = coord_t(params.flow.spacing() / SCALING_FACTOR);
        if (min_spacing <= 0)
            continue;
        const coord_t count = std::max(box.size().x(), box.size().y()) / min_spacing + 1;

        Arachne::WallToolPathsParams wall_params;
        wall_params.min_bead_width = float(0.85 * d);
        wall_params.min_feature_size = float(0.25 * d);
        wall_params.wall_transition_length = 0.4f;
        wall_params.wall_transition_angle = 10.f;
        wall_params.wall_transition_filter_deviation = float(0.25 * d);
        wall_params.wall_distribution_count = 1;
        // Unset by the rules; as the perimeter generator's default.
        wall_params.min_length_factor = 0.5f;
        wall_params.is_top_or_bottom_layer = false;

        Arachne::WallToolPaths generator(polygons, min_spacing, min_spacing, uint64_t(count), 0, params.layer_height,
                                         wall_params);
        const size_t first = walls.size();
        for (const Arachne::VariableWidthLines &inset : generator.getToolPaths())
            for (const Arachne::ExtrusionLine &line : inset) {
                if (line.junctions.empty())
                    continue;
                ThickPolyline wall = to_thick_polyline(line);
                if (line.closed)
                    start_nearest_origin(wall);
                walls.push_back(std::move(wall));
            }

        size_t kept = first;
        for (size_t i = first; i < walls.size(); ++i) {
            ThickPolyline &wall = walls[i];
            clip_thick_end(wall, double(loop_clip_length));
            if (wall.points.size() >= 2) {
                if (kept != i)
                    walls[kept] = std::move(wall);
                ++kept;
            }
        }
        walls.erase(walls.begin() + ptrdiff_t(kept), walls.end());
        reorder_by_shortest_traverse(walls);
    }

    auto collection = std::make_unique<ExtrusionEntityCollection>();
    collection->no_sort = this->no_sort();
    if (!walls.empty()) {
        const Flow flow = params.flow.with_spacing(float(spacing));
        ExtrusionEntitiesPtr entities;
        variable_width(walls, params.extrusion_role, flow, entities);
        for (ExtrusionEntity *e : entities)
            collection->entities.push_back(e);
    }
    if (!collection->entities.empty())
        out.push_back(collection.release());
}

} // namespace Kerfa
