#pragma once
// The painting brushes: a sphere or a circle around one hit point, a capsule
// between two successive hit points of a drag, and a band of world heights.
// All points given to the tests are mesh (volume) coordinates; every test is
// const and free of side effects.

#include "core/model/TriangleSelector.hpp"

namespace Kerfa {

class TriangleSelector::SinglePointCursor : public TriangleSelector::Cursor
{
public:
    SinglePointCursor(const Vec3f &center, const Vec3f &source, float radius_world, const Transform3d &trafo,
                      const ClippingPlane &clipping_plane);

    using Cursor::is_pointer_in_triangle;
    bool is_pointer_in_triangle(const Vec3f &p1, const Vec3f &p2, const Vec3f &p3) const override;

    // A Sphere for CursorType::SPHERE, a Circle for any other type.
    static std::unique_ptr<Cursor> cursor_factory(const Vec3f &center, const Vec3f &camera_pos, float cursor_radius,
                                                  CursorType cursor_type, const Transform3d &trafo,
                                                  const ClippingPlane &clipping_plane);

    // World coordinates under non-uniform scaling.
    Vec3f center;
};

class TriangleSelector::DoublePointCursor : public TriangleSelector::Cursor
{
public:
    DoublePointCursor(const Vec3f &first_center, const Vec3f &second_center, const Vec3f &source, float radius_world,
                      const Transform3d &trafo, const ClippingPlane &clipping_plane);

    using Cursor::is_pointer_in_triangle;
    bool is_pointer_in_triangle(const Vec3f &p1, const Vec3f &p2, const Vec3f &p3) const override;

    Vec3f first_center;
    Vec3f second_center;

protected:
    // A stroke whose axis is negligible against the radius: its two end
    // spheres (or discs) cover all of it, and the axis has no direction to
    // build the body from.
    bool is_short_axis(const Vec3f &axis) const { return axis.squaredNorm() <= 1e-6f * radius_sqr; }
};

class TriangleSelector::Sphere : public TriangleSelector::SinglePointCursor
{
public:
    using SinglePointCursor::SinglePointCursor;
    bool is_mesh_point_inside(const Vec3f &point) const override;
    bool is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
    bool is_facet_visible(int, const std::vector<Vec3f> &) const override { return true; }
};

// A cylinder along the viewing direction: paints through to faces behind the
// hit point, which the visibility test then keeps out of the spread.
class TriangleSelector::Circle : public TriangleSelector::SinglePointCursor
{
public:
    using SinglePointCursor::SinglePointCursor;
    bool is_mesh_point_inside(const Vec3f &point) const override;
    bool is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
    bool is_facet_visible(int facet_idx, const std::vector<Vec3f> &face_normals) const override
    {
        return Cursor::is_facet_visible(*this, facet_idx, face_normals);
    }
};

// World heights from z_world to z_world + height, in either scaling frame.
class TriangleSelector::HeightRange : public TriangleSelector::SinglePointCursor
{
public:
    HeightRange(const Vec3f &hit, const Vec3f &source, float height, const Transform3d &trafo,
                const ClippingPlane &clipping_plane);
    bool is_mesh_point_inside(const Vec3f &point) const override;
    using SinglePointCursor::is_pointer_in_triangle;
    bool is_pointer_in_triangle(const Vec3f &, const Vec3f &, const Vec3f &) const override { return false; }
    bool is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
    bool is_facet_visible(int, const std::vector<Vec3f> &) const override { return true; }

    float z_world;
    float height;
};

class TriangleSelector::Capsule3D : public TriangleSelector::DoublePointCursor
{
public:
    using DoublePointCursor::DoublePointCursor;
    bool is_mesh_point_inside(const Vec3f &point) const override;
    bool is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
    bool is_facet_visible(int, const std::vector<Vec3f> &) const override { return true; }
};

// The stroke of two circles projected along the view.
class TriangleSelector::Capsule2D : public TriangleSelector::DoublePointCursor
{
public:
    using DoublePointCursor::DoublePointCursor;
    bool is_mesh_point_inside(const Vec3f &point) const override;
    bool is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const override;
    bool is_facet_visible(int facet_idx, const std::vector<Vec3f> &face_normals) const override
    {
        return Cursor::is_facet_visible(*this, facet_idx, face_normals);
    }
};

// Label under which the painting tools offer a brush.
const char *cursor_type_label(TriangleSelector::CursorType type);

// Whether the two-unit segment from center + dir to center - dir crosses the
// triangle; the corners go through trafo under non-uniform scaling.
bool is_circle_pointer_inside_triangle(const Vec3f &p1, const Vec3f &p2, const Vec3f &p3, const Vec3f &center,
                                       const Vec3f &dir, bool uniform_scaling, const Transform3f &trafo);

// Crossing of the segment with the plane; false (out untouched) when parallel
// or outside the segment.
bool line_plane_intersection(const Vec3f &line_start, const Vec3f &line_end, const Vec3f &plane_point,
                             const Vec3f &plane_normal, Vec3f &out);

} // namespace Kerfa
