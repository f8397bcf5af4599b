// Brush geometry: which mesh points, triangle corners and triangle edges a
// painting step touches. Single precision, as the painting tools work.

#include "core/model/TriangleSelectorCursors.hpp"

#include "core/geometry/primitives/Transformation.hpp"

#include <cmath>

namespace Kerfa {

namespace {

using Cursor = TriangleSelector::Cursor;
using Triangle = TriangleSelector::Triangle;
using Vertex = TriangleSelector::Vertex;

Vec3f normalized_or_same(const Vec3f &v)
{
    const float n2 = v.squaredNorm();
    return n2 > 0.f ? Vec3f(v / std::sqrt(n2)) : v;
}

// The part of v across the viewing direction.
Vec3f across(const Vec3f &v, const Vec3f &dir) { return v - dir * v.dot(dir); }

// Corners of the triangle as the cursor measures them.
std::array<Vec3f, 3> corners(const Triangle &tr, const std::vector<Vertex> &vertices, bool uniform_scaling,
                             const Transform3f &trafo)
{
    std::array<Vec3f, 3> out;
    for (int i = 0; i < 3; ++i) {
        const Vec3f &p = vertices[size_t(tr.vertex_indices[size_t(i)])].position;
        out[size_t(i)] = uniform_scaling ? p : Vec3f(trafo * p);
    }
    return out;
}

bool segment_crosses_sphere(const Vec3f &a, const Vec3f &b, const Vec3f &center, float radius)
{
    const Vec3f d = b - a;
    const Vec3f am = a - center;
    const float bq = d.dot(am);
    const float k = d.squaredNorm();
    const float w = bq * bq - k * (am.squaredNorm() - radius * radius);
    if (w < 0.f)
        return false;
    const float sw = std::sqrt(w);
    const float t1 = (-bq - sw) / k;
    if (t1 >= 0.f && t1 <= 1.f)
        return true;
    if (sw > 0.f) {
        const float t2 = (sw - bq) / k;
        if (t2 >= 0.f && t2 <= 1.f)
            return true;
    }
    return false;
}

// The nearest point of the line through a to b to center, when it lies
// within the segment, is closer than the radius across the viewing direction.
bool edge_touches_circle(const Vec3f &a, const Vec3f &b, const Vec3f &center, const Vec3f &dir, float radius_sqr)
{
    const Vec3f u = normalized_or_same(b - a);
    const float len = (b - a).norm();
    const float t = u.dot(center - a);
    if (t < 0.f || t > len)
        return false;
    const Vec3f f = a + u * t - center;
    const float along = f.dot(dir);
    return f.squaredNorm() - along * along < radius_sqr;
}

// Within the infinite cylinder's slab between the two centres and at most
// the radius from the axis.
bool in_capsule_cylinder(const Vec3f &p, const Vec3f &first, const Vec3f &second, const Vec3f &axis, float radius)
{
    return (first - p).dot(axis) <= 0.f && (second - p).dot(axis) >= 0.f &&
           (first - p).cross(axis).norm() / axis.norm() <= radius;
}

} // namespace

// Cursor -------------------------------------------------------------------------

TriangleSelector::Cursor::Cursor(const Vec3f &source_, float radius_world, const Transform3d &trafo_,
                                 const ClippingPlane &clipping_plane_)
    : trafo(trafo_.cast<float>()), source(source_), clipping_plane(clipping_plane_)
{
    const Vec3d scale = Geometry::Transformation(trafo_).get_scaling_factor();
    if (std::abs(scale.x() - scale.y()) < 1e-4 && std::abs(scale.y() - scale.z()) < 1e-4) {
        uniform_scaling = true;
        const double r = double(radius_world) / scale.x();
        radius = float(r);
        radius_sqr = float(r * r);
        return;
    }
    uniform_scaling = false;
    source = trafo * source;
    radius = radius_world;
    radius_sqr = radius_world * radius_world;
    trafo_normal.linear() = trafo.linear().inverse().transpose();
}

int TriangleSelector::Cursor::vertices_inside(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    int inside = 0;
    for (int v : tr.vertex_indices)
        if (is_mesh_point_inside(vertices[size_t(v)].position))
            ++inside;
    return inside;
}

bool TriangleSelector::Cursor::is_pointer_in_triangle(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    return is_pointer_in_triangle(vertices[size_t(tr.vertex_indices[0])].position,
                                  vertices[size_t(tr.vertex_indices[1])].position,
                                  vertices[size_t(tr.vertex_indices[2])].position);
}

bool TriangleSelector::Cursor::is_facet_visible(const Cursor &cursor, int facet_idx,
                                                const std::vector<Vec3f> &face_normals)
{
    Vec3f n = face_normals[size_t(facet_idx)];
    if (!cursor.uniform_scaling)
        n = cursor.trafo_normal.linear() * n;
    return n.dot(cursor.dir) < 0.f;
}

// Point brushes ------------------------------------------------------------------

TriangleSelector::SinglePointCursor::SinglePointCursor(const Vec3f &center_, const Vec3f &source_,
                                                       float radius_world, const Transform3d &trafo_,
                                                       const ClippingPlane &clipping_plane_)
    : Cursor(source_, radius_world, trafo_, clipping_plane_), center(center_)
{
    if (!uniform_scaling)
        center = trafo * center;
    dir = normalized_or_same(center - source);
}

bool TriangleSelector::SinglePointCursor::is_pointer_in_triangle(const Vec3f &p1, const Vec3f &p2,
                                                                 const Vec3f &p3) const
{
    return is_circle_pointer_inside_triangle(p1, p2, p3, center, dir, uniform_scaling, trafo);
}

std::unique_ptr<TriangleSelector::Cursor> TriangleSelector::SinglePointCursor::cursor_factory(
    const Vec3f &center, const Vec3f &camera_pos, float cursor_radius, CursorType cursor_type,
    const Transform3d &trafo, const ClippingPlane &clipping_plane)
{
    if (cursor_type == CursorType::SPHERE)
        return std::make_unique<Sphere>(center, camera_pos, cursor_radius, trafo, clipping_plane);
    return std::make_unique<Circle>(center, camera_pos, cursor_radius, trafo, clipping_plane);
}

TriangleSelector::DoublePointCursor::DoublePointCursor(const Vec3f &first_center_, const Vec3f &second_center_,
                                                       const Vec3f &source_, float radius_world,
                                                       const Transform3d &trafo_,
                                                       const ClippingPlane &clipping_plane_)
    : Cursor(source_, radius_world, trafo_, clipping_plane_), first_center(first_center_),
      second_center(second_center_)
{
    if (!uniform_scaling) {
        first_center = trafo * first_center;
        second_center = trafo * second_center;
    }
    dir = normalized_or_same(first_center - source);
}

bool TriangleSelector::DoublePointCursor::is_pointer_in_triangle(const Vec3f &p1, const Vec3f &p2,
                                                                 const Vec3f &p3) const
{
    return is_circle_pointer_inside_triangle(p1, p2, p3, first_center, dir, uniform_scaling, trafo) ||
           is_circle_pointer_inside_triangle(p1, p2, p3, second_center, dir, uniform_scaling, trafo);
}

// Sphere -------------------------------------------------------------------------

bool TriangleSelector::Sphere::is_mesh_point_inside(const Vec3f &point) const
{
    if ((center - test_point(point)).squaredNorm() >= radius_sqr)
        return false;
    return !clipping_plane.is_mesh_point_clipped(point);
}

bool TriangleSelector::Sphere::is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const auto p = corners(tr, vertices, uniform_scaling, trafo);
    const float r2 = radius * radius;
    auto corner_in = [&](int i) { return (p[size_t(i)] - center).squaredNorm() <= r2; };
    auto edge_in = [&](int i, int j) { return segment_crosses_sphere(p[size_t(i)], p[size_t(j)], center, radius); };
    return corner_in(0) || corner_in(1) || edge_in(0, 1) || corner_in(2) || edge_in(1, 2) || edge_in(2, 0);
}

// Circle -------------------------------------------------------------------------

bool TriangleSelector::Circle::is_mesh_point_inside(const Vec3f &point) const
{
    if (across(center - test_point(point), dir).squaredNorm() >= radius_sqr)
        return false;
    return !clipping_plane.is_mesh_point_clipped(point);
}

bool TriangleSelector::Circle::is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const auto p = corners(tr, vertices, uniform_scaling, trafo);
    for (int i = 0; i < 3; ++i)
        if (edge_touches_circle(p[size_t(i)], p[size_t((i + 1) % 3)], center, dir, radius_sqr))
            return true;
    return false;
}

// Height band ------------------------------------------------------------------------

TriangleSelector::HeightRange::HeightRange(const Vec3f &hit, const Vec3f &source_, float height_,
                                           const Transform3d &trafo_, const ClippingPlane &clipping_plane_)
    : SinglePointCursor(Vec3f::Zero(), source_, 1.f, trafo_, clipping_plane_),
      z_world(float((trafo_ * hit.cast<double>()).z())),
      height(height_)
{}

bool TriangleSelector::HeightRange::is_mesh_point_inside(const Vec3f &point) const
{
    const float z = (trafo * point).z();
    return z_world - 0.02f < z && z < z_world + height + 0.02f;
}

bool TriangleSelector::HeightRange::is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const auto p = corners(tr, vertices, false, trafo);
    const float lo = float(double(z_world) - 1e-4);
    const float hi = float((double(z_world) + double(height)) + 1e-4);
    if (p[0].z() < lo && p[1].z() < lo && p[2].z() < lo)
        return false;
    return p[0].z() <= hi || p[1].z() <= hi || p[2].z() <= hi;
}

// Capsules ------------------------------------------------------------------------

bool TriangleSelector::Capsule3D::is_mesh_point_inside(const Vec3f &point) const
{
    const Vec3f p = test_point(point);
    const Vec3f axis = second_center - first_center;
    const bool inside = (first_center - p).squaredNorm() < radius_sqr ||
                        (second_center - p).squaredNorm() < radius_sqr ||
                        (!is_short_axis(axis) && in_capsule_cylinder(p, first_center, second_center, axis, radius));
    return inside && !clipping_plane.is_mesh_point_clipped(point);
}

bool TriangleSelector::Capsule3D::is_edge_inside_cursor(const Triangle &tr,
                                                        const std::vector<Vertex> &vertices) const
{
    const auto p = corners(tr, vertices, uniform_scaling, trafo);
    const Vec3f &f = first_center;
    const Vec3f &s = second_center;
    const Vec3f axis = s - f;
    const bool body = !is_short_axis(axis);
    const float rho = radius;
    const float rho2 = rho * rho;
    for (int i = 0; i < 3; ++i) {
        const Vec3f &a = p[size_t(i)];
        const Vec3f &b = p[size_t((i + 1) % 3)];
        if ((a - f).squaredNorm() <= rho2 || (b - f).squaredNorm() <= rho2 || segment_crosses_sphere(a, b, f, rho))
            return true;
        if ((a - s).squaredNorm() <= rho2 || (b - s).squaredNorm() <= rho2 || segment_crosses_sphere(a, b, s, rho))
            return true;
        if (!body)
            continue;
        if (in_capsule_cylinder(a, f, s, axis, rho) || in_capsule_cylinder(b, f, s, axis, rho))
            return true;
        // The segment a + t (b - a) against the cylinder wall around the axis.
        const Vec3f d = b - a;
        const Vec3f m = a - f;
        const float alpha = axis.dot(axis);
        const float cd = d.dot(axis);
        const float cm = m.dot(axis);
        const float fq = alpha * d.dot(m) - cd * cm;
        const float h = alpha * d.dot(d) - cd * cd;
        const float w = fq * fq - h * (alpha * (m.squaredNorm() - rho2) - cm * cm);
        if (w < 0.f)
            continue;
        const float sw = std::sqrt(w);
        for (float t : {(-fq - sw) / h, (sw - fq) / h}) {
            const float axial = cm + t * cd;
            if (t >= 0.f && t <= 1.f && axial >= 0.f && axial <= alpha)
                return true;
        }
    }
    return false;
}

bool TriangleSelector::Capsule2D::is_mesh_point_inside(const Vec3f &point) const
{
    const Vec3f p = test_point(point);
    const Vec3f &f = first_center;
    const Vec3f &s = second_center;
    bool inside = across(f - p, dir).squaredNorm() < radius_sqr || across(s - p, dir).squaredNorm() < radius_sqr;
    const Vec3f axis = s - f;
    const Vec3f axis_across = axis - dir * dir.dot(axis);
    // Centres on one viewing line leave no side planes; the end discs then
    // cover the whole stroke.
    if (!inside && !is_short_axis(axis_across)) {
        const Vec3f n = axis.cross(dir);
        const Vec3f nn = normalized_or_same(n);
        inside = across(f - p, dir).dot(axis_across) <= 0.f && across(s - p, dir).dot(axis_across) >= 0.f &&
                 n.dot(f - radius * nn - p) <= 0.f && n.dot(f + radius * nn - p) >= 0.f;
    }
    return inside && !clipping_plane.is_mesh_point_clipped(point);
}

bool TriangleSelector::Capsule2D::is_edge_inside_cursor(const Triangle &tr,
                                                        const std::vector<Vertex> &vertices) const
{
    const auto p = corners(tr, vertices, uniform_scaling, trafo);
    const Vec3f &f = first_center;
    const Vec3f &s = second_center;
    const Vec3f axis = s - f;
    const bool body = !is_short_axis(axis - dir * dir.dot(axis));
    const Vec3f e = radius * normalized_or_same(axis.cross(dir));
    // Side planes (point, normal) at the radius either side of the axis.
    const std::array<std::pair<Vec3f, Vec3f>, 2> planes{std::pair<Vec3f, Vec3f>(f - e, 2.f * e),
                                                          std::pair<Vec3f, Vec3f>(f + e, -2.f * e)};
    const float lo = axis.dot(f);
    const float hi = axis.dot(s);
    for (int i = 0; i < 3; ++i) {
        const Vec3f &a = p[size_t(i)];
        const Vec3f &b = p[size_t((i + 1) % 3)];
        if (edge_touches_circle(a, b, f, dir, radius_sqr) || edge_touches_circle(a, b, s, dir, radius_sqr))
            return true;
        if (!body)
            continue;
        const Vec3f d = b - a;
        for (const auto &[q, n] : planes) {
            const float den = n.dot(d);
            if (den == 0.f)
                continue;
            const float t = (n.dot(q) - n.dot(a)) / den;
            const float along = axis.dot(Vec3f(a + d * t));
            if (t >= 0.f && t <= 1.f && lo <= along && along <= hi)
                return true;
        }
    }
    return false;
}

// Free helpers -------------------------------------------------------------------------

const char *cursor_type_label(TriangleSelector::CursorType type)
{
    using CT = TriangleSelector::CursorType;
    switch (type) {
    case CT::CIRCLE: return "Circle brush";
    case CT::SPHERE: return "Sphere brush";
    case CT::POINTER: return "Pointer (click single triangle)";
    case CT::HEIGHT_RANGE: return "Height range";
    case CT::FILL: return "Fill connected area";
    }
    return "";
}

bool is_circle_pointer_inside_triangle(const Vec3f &p1_, const Vec3f &p2_, const Vec3f &p3_, const Vec3f &center,
                                       const Vec3f &dir, bool uniform_scaling, const Transform3f &trafo)
{
    const Vec3f p1 = uniform_scaling ? p1_ : Vec3f(trafo * p1_);
    const Vec3f p2 = uniform_scaling ? p2_ : Vec3f(trafo * p2_);
    const Vec3f p3 = uniform_scaling ? p3_ : Vec3f(trafo * p3_);
    const Vec3f q1 = center + dir;
    const Vec3f q2 = center - dir;
    const Vec3f d = q2 - q1;
    auto volume = [&](const Vec3f &q) { return (p3 - q).dot((p1 - q).cross(p2 - q)); };
    if ((volume(q1) > 0.f) == (volume(q2) > 0.f))
        return false;
    const float sa = (p3 - q1).dot(d.cross(p2 - q1));
    const float sb = (p2 - q1).dot(d.cross(p1 - q1));
    if ((sa > 0.f) != (sb > 0.f))
        return false;
    const float sc = (p1 - q1).dot(d.cross(p3 - q1));
    return (sc > 0.f) == (sb > 0.f);
}

bool line_plane_intersection(const Vec3f &line_start, const Vec3f &line_end, const Vec3f &plane_point,
                             const Vec3f &plane_normal, Vec3f &out)
{
    const Vec3f d = line_end - line_start;
    const float den = d.dot(plane_normal);
    if (den == 0.f)
        return false;
    const float t = (plane_normal.dot(plane_point) - plane_normal.dot(line_start)) / den;
    if (t < 0.f || t > 1.f)
        return false;
    out = line_start + d * t;
    return true;
}

} // namespace Kerfa
