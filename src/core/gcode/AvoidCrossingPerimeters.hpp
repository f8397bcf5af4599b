#pragma once
// Travel routing around walls: the per-layer geometry (shrunk islands, the
// internal and external boundaries), the planner that follows them and the
// variable inward offset that shapes the internal boundary.

#include "core/geometry/index/EdgeGrid.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

#include <cstdint>
#include <vector>

namespace Kerfa {

class Layer;
class Print;
class PrintObject;

// Everything the planner reads of the G-code generator for one travel.
struct TravelRequest
{
    const Print *print = nullptr;     // may be null: only the current object's layer is then seen
    const Layer *layer = nullptr;     // the generator's current layer
    Point last_position;              // current object's coordinates
    Vec2d origin = Vec2d::Zero();     // mm: the current object's offset on the bed
    bool external = false;            // route in bed coordinates around objects
    double max_detour = 0.;           // mm or percent; 0 or less: no limit
    bool max_detour_percent = false;
};

class AvoidCrossingPerimeters
{
public:
    struct Boundary
    {
        Polygons polygons;
        BoundingBoxf bounding_box;
        std::vector<std::vector<float>> arc_lengths;
        EdgeGrid::Grid grid;
    };

    struct Intersection
    {
        size_t polygon_index = 0;
        size_t edge_index = 0;
        Point point;
        float distance = 0.f;
        bool keep = false;
    };

    struct ClosestLine
    {
        size_t polygon_index = 0;
        size_t edge_index = 0;
        Point point;
    };

    struct TravelPoint
    {
        Point point;
        int32_t polygon_index = -1;
        bool keep = false;
    };

    // Called whenever the generator makes a layer current.
    void init_layer(const Layer &layer);
    // The planned travel from request.last_position to point, in the current
    // object's coordinates; always holds at least the two ends.
    Polyline travel_to(const TravelRequest &request, const Point &point);

    // Exposed for the planner's tests.
    const ExPolygons &shrunk_islands() const { return m_shrunk_islands; }
    const Boundary &internal_boundary() const { return m_internal; }
    const Boundary &external_boundary() const { return m_external; }
    // Number of boundary intersections used by the last plan.
    size_t last_intersection_count() const { return m_last_count; }

    static void init_boundary(Boundary &boundary, Polygons &&polygons);
    static float get_perimeter_spacing(const Layer &layer);
    static bool any_expolygon_contains(const ExPolygons &islands, const std::vector<BoundingBox> &boxes,
                                       const EdgeGrid::Grid &grid, const Point &a, const Point &b);
    static size_t avoid_perimeters(const Boundary &boundary, const Point &start, const Point &end, const Layer &layer,
                                   Polyline &path);
    static size_t avoid_perimeters(const Boundary &boundary, const Point &start, const Point &end, float perimeter_spacing,
                                   Polyline &path);
    static std::vector<ClosestLine> get_closest_lines_in_radius(const Boundary &boundary, const Point &point, float radius);
    static Point get_middle_point_offset(const Polygon &polygon, size_t left, size_t right, const Point &point,
                                         coord_t distance);
    // Exact crossing test of segment p->n against edge q1->q2.
    static bool segments_cross(const Point &p, const Point &n, const Point &q1, const Point &q2);
    // Some edge of the grid crosses a->b (both inside the grid's box).
    static bool grid_crosses(const EdgeGrid::Grid &grid, const Point &a, const Point &b);

private:
    void build_internal_boundary(const Layer &layer);
    void build_external_boundary(const TravelRequest &request);

    ExPolygons m_shrunk_islands;
    std::vector<BoundingBox> m_shrunk_island_boxes;
    EdgeGrid::Grid m_shrunk_island_grid;
    bool m_shrunk_grid_valid = false;
    Boundary m_internal;
    Boundary m_external;
    size_t m_last_count = 0;
};

// Islands pulled in by up to `depth` (scaled units) per vertex, less where the
// island is narrow; the same number of islands in the same order.
ExPolygons inner_offset(const ExPolygons &islands, double depth);
void resample_polygon(Points &polygon, double a, double m);

} // namespace Kerfa
