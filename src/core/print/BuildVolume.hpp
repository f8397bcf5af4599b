#pragma once
// The printable space of a printer: the bed outline in the plane, the
// printable height above it, and a classification of the outline (rectangle,
// circle, convex, custom) that picks the cheapest correct containment test
// for placed meshes, boxes and toolpaths.
//
// Tests work in millimetres; the scaled data (polygon, hull, circle) follow
// SCALING_FACTOR at construction, and the circle tests read it again at each
// call. A plain value, unchanged after construction; all tests are const and
// safe from any number of threads.
//
// An outline that encloses no area (fewer than three points, or all on one
// line) is Invalid and vouches for nothing: meshes and boxes test Outside (or
// Below) and toolpaths are not inside.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ConvexHull.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"

#include <string_view>
#include <vector>

namespace Kerfa {

struct GCodeMoveVertex;

enum class BuildVolume_Type : unsigned char {
    // Not an area (see above).
    Invalid,
    // The outline's area equals its bounding rectangle's.
    Rectangle,
    // The outline's points lie on one circle.
    Circle,
    // The outline equals its convex hull.
    Convex,
    // Anything else; tested through its convex hull.
    Custom
};

enum class BuildVolume_State : unsigned char {
    Inside,
    // Partly inside, partly outside.
    Colliding,
    Outside,
    // Nothing at or above the bed plane.
    Below,
};

class BuildVolume
{
public:
    BuildVolume() = default;
    // printable_areas: outlines in mm, the first is the bed; printable_height
    // in mm, 0 for unlimited.
    BuildVolume(const std::vector<std::vector<Vec2d>> &printable_areas, double printable_height);

    static std::string_view type_name(BuildVolume_Type type);

    // Scene tolerance, mm: growth of the volume for meshes and boxes.
    static constexpr double SceneEpsilon = 0.0001;
    // Path tolerance, mm: growth of the volume for toolpaths.
    static constexpr double BedEpsilon = 0.0003;

    // `trafo` takes the mesh's own coordinates to the bed's. With
    // may_be_below_bed, parts under the bed plane are cut away first (Below
    // when nothing is left); ignore_bottom drops a rectangle's lower limit.
    BuildVolume_State object_state(const indexed_triangle_set &its, const Transform3f &trafo, bool may_be_below_bed,
                                   bool ignore_bottom = true) const;
    // A box (mm) against the volume's 3D box; the outline's shape is not used.
    BuildVolume_State volume_state_bbox(const BoundingBoxf3 &volume_bbox, bool ignore_bottom = true) const;
    // Whether every extrusion move (travels, custom-role moves and moves of
    // zero width or height skipped) stays inside; `moves` is the analyser
    // result's move list, paths_bbox the box of its toolpaths.
    bool all_paths_inside(const std::vector<GCodeMoveVertex> &moves, const BoundingBoxf3 &paths_bbox,
                          bool ignore_bottom = true) const;
    // The same over records of six floats (normal, then position).
    bool all_paths_inside_vertices_and_normals_interleaved(const std::vector<float> &paths,
                                                           const Eigen::AlignedBox<float, 3> &paths_bbox,
                                                           bool ignore_bottom = true) const;
    // A box from the origin to the volume's maximum corner, scaled with `scale`.
    indexed_triangle_set bounding_mesh(bool scale = true) const;

    const std::vector<std::vector<Vec2d>> &printable_area() const { return m_printable_areas; }
    double printable_height() const { return m_printable_height; }
    BuildVolume_Type type() const { return m_type; }
    // (x_min, y_min, 0) to (x_max, y_max, height), mm.
    const BoundingBoxf3 &bounding_volume() const { return m_volume_bbox; }
    BoundingBoxf bounding_volume2d() const;
    // Scaled.
    const Polygon &polygon() const { return m_bed_polygon; }
    const Polygon &convex_hull() const { return m_bed_hull; }
    const BoundingBox &bed_bbox() const { return m_bed_bbox; }
    double bed_area() const { return m_bed_area; }
    // Scaled centre and radius: the rectangle's half diagonal, the fitted
    // circle, or the hull's smallest enclosing circle.
    Vec2d circle_center() const { return m_circle_center; }
    double circle_radius() const { return m_circle_radius; }
    const Geometry::ConvexChains &hull_chains_scene() const { return m_hull_chains_scene; }
    const Geometry::ConvexChains &hull_chains_paths() const { return m_hull_chains_paths; }

private:
    template<class InsideFn>
    BuildVolume_State mesh_state(const indexed_triangle_set &its, const Transform3f &trafo, bool may_be_below_bed,
                                 InsideFn inside) const;

    std::vector<std::vector<Vec2d>> m_printable_areas;
    double m_printable_height = 0.;
    BuildVolume_Type m_type = BuildVolume_Type::Invalid;
    Polygon m_bed_polygon;
    BoundingBox m_bed_bbox;
    BoundingBoxf3 m_volume_bbox;
    double m_bed_area = 0.;
    Polygon m_bed_hull;
    Geometry::ConvexChains m_hull_chains_scene;
    Geometry::ConvexChains m_hull_chains_paths;
    Vec2d m_circle_center = Vec2d::Zero();
    double m_circle_radius = 0.;
};

} // namespace Kerfa
