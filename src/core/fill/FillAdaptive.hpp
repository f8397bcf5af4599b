#pragma once
// Adaptive cubic and support cubic infill: lines on the faces of an octree of
// cubes standing on one corner, small near the object's surfaces (or, for
// support cubic, only under up-facing surfaces) and large inside.
//
// Octree data is in millimetres; infill lines are scaled integer points.
// A finished octree is read-only and may be read by many threads at once.

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "core/fill/FillBase.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

struct indexed_triangle_set;

class PrintObject;

namespace FillAdaptive {

// Dimensions of the cubes of one depth (mm).
struct CubeProperties
{
    double edge_length;     // edge of the cube
    double vertical_extent; // edge * sqrt(3): the body diagonal, standing vertical
    double face_diagonal;   // edge * sqrt(2): full length of the line at the centre's height
    double line_z_limit;    // edge / sqrt(3): a layer closer than this to the centre draws a line
    double line_offset;     // edge / sqrt(6): base offset of that line from the centre
};

struct Cube
{
    Vec3d center;                        // object frame once the octree is built
    std::array<Cube *, 8> children {};   // child i lies on the side of child_center_offsets[i]
};

struct OctreeStorage;

struct Octree
{
    // The root is centred at `origin`; cubes live in a pool owned by the octree.
    Octree(const Vec3d &origin, const std::vector<CubeProperties> &cube_properties);
    ~Octree();
    Octree(const Octree &) = delete;
    Octree &operator=(const Octree &) = delete;

    // Refines the subtree below `current_cube` (box and depth given) by one triangle.
    void insert_triangle(const Vec3d &a, const Vec3d &b, const Vec3d &c, Cube *current_cube,
                         const BoundingBoxf3 &current_bbox, int depth);

    std::unique_ptr<OctreeStorage> storage; // the cube pool
    Cube *root_cube { nullptr };
    Vec3d origin;
    std::vector<CubeProperties> cube_properties; // index 0: smallest cubes; last: the root's
};

struct OctreeDeleter
{
    void operator()(Octree *p) const;
};
using OctreePtr = std::unique_ptr<Octree, OctreeDeleter>;

extern const std::array<Vec3d, 8> child_center_offsets;

// Line spacings (mm) of adaptive cubic (first) and support cubic (second); 0
// when the object does not use the pattern.
std::pair<double, double> adaptive_fill_line_spacing(const PrintObject &print_object);

// Fixed rotation between the object frame and the octree frame.
Eigen::Quaterniond transform_to_world();
Eigen::Quaterniond transform_to_octree();

// `triangle_mesh` and `overhang_triangles` (three points per triangle) in the
// octree frame, mm. Throws InvalidArgument for a mesh without vertices.
OctreePtr build_octree(const indexed_triangle_set &triangle_mesh, const std::vector<Vec3d> &overhang_triangles,
                       double line_spacing, bool support_overhangs_only);

bool triangle_AABB_intersects(const Vec3d &a, const Vec3d &b, const Vec3d &c, const BoundingBoxf3 &aabb);

// Joins, trims and anchors clipped adaptive lines (two points each) inside
// `boundary`. `spacing` in mm; hook lengths scaled.
Polylines connect_lines_using_hooks(Polylines &&lines, const ExPolygon &boundary, double spacing,
                                    coord_t hook_length, coord_t hook_length_max);

class Filler : public Fill
{
public:
    ~Filler() override = default;
    Fill *clone() const override { return new Filler(*this); }

protected:
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers,
                              const InfillDirection &direction, ExPolygon expolygon,
                              Polylines &polylines_out) override;
    using Fill::_fill_surface_single;
};

} // namespace FillAdaptive
} // namespace Kerfa
